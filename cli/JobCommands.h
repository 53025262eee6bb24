#pragma once

#include <QCoreApplication>
#include <QIODevice>
#include <QString>
#include <QStringList>

// The line's jobs from the command line: job create, list, status, export and resolve, on the
// line database that --db (or TQ480VNX_DB) names. These wait on the database: they are
// commands of their own, never a station's loop.
namespace JobCommands {

struct Request {
    QString db; // a libpq connection string or URI; never printed (LineStore::redacted)
    QStringList args; // after "job": the action, then its name and file
    QString fill; // create: the table
    QString serial; // create: FIELD=START[:WIDTH]
    QString good; // create: the target of good units
    QString lot;
    QString out; // export: the file
    QString row; // resolve
    QString as; // resolve: done or free
    bool json = false;
    bool watch = false;
    bool terminal = false; // status --watch redraws in place
};

// The database's URL from --db or the environment, or empty.
QString databaseUrl(const QString& option);
// "serial=1000:6": the field, its first value and its width (the start's digits by default).
struct Serial {
    QString field;
    qint64 start = 0;
    int width = 0;
};
bool parseSerial(const QString& text, Serial* serial, QString* error);

int run(QCoreApplication& app, const Request& request, QIODevice& out, QIODevice& err);

} // namespace JobCommands
