#pragma once

#include "ConfigCommands.h"
#include "preview/ScreenModel.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QIODevice>
#include <QJsonObject>

// tq480vnx-cli preview: how each string will look on the screen under the screen
// profile, as text, JSON Lines or pictures. Its options are parsed with every other
// command's; a picture needs a GUI application, which the caller makes before it runs.
namespace PreviewCommand {

struct Options {
    QCommandLineOption string;
    QCommandLineOption sequence;
    QCommandLineOption png;
    QCommandLineOption profile;
};
Options options();

// preview --help: its own description, and the options it takes (its own and shared ones).
QString helpText(const Options& own, const QList<QCommandLineOption>& shared);

// Whether the command line asks for a picture, so that a GUI application must be made.
bool wantsPicture(const QCommandLineParser& parser, const Options& o);

// Shows the configuration that loaded holds (already filled in with a table's row when one
// was given; heading then names the row). Writes to out and err; returns the exit code.
int run(const QCommandLineParser& parser, const Options& o, bool json, const ConfigCommands::Loaded& loaded,
    const QString& heading, QIODevice& out, QIODevice& err);

// The text of one string: a heading, the grid between bars with row numbers and a line of
// marks under each row with double-width, boxed, underlined or flashing characters, the
// marks' legend, what the grid cannot show, and the warnings.
QString text(const Screen::StringPreview& p, const QString& title);
QJsonObject json(const Screen::StringPreview& p);

// The caption a picture carries: "approximate: profile <name>".
QString caption(const QString& profileName);

} // namespace PreviewCommand
