#pragma once

#include "PreviewCommand.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

// Every option of the command line. One parser takes them all, so that options may stand
// before the command's name; which command an option belongs to is checked after parsing.
struct CliOptions {
    CliOptions();

    QCommandLineOption help, version, port, json, quiet, retries, failFast, record, timeout, yes, poll, answer, maxUnits, good, lot, operatorName, bell, fill, settle, row, out, name, force, db, job, stationName, serial, as, watch;
    PreviewCommand::Options preview;

    // Adds every option, the description and the positional arguments to the parser.
    void addTo(QCommandLineParser& parser) const;
    // Why an option set on this command line belongs to another command, or empty.
    QString misplaced(const QCommandLineParser& parser, const QString& command) const;
    // The whole --help text, under the program's own name.
    QString helpText(const QCommandLineParser& parser) const;
};
