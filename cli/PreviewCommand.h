#pragma once

#include "preview/ScreenModel.h"

#include <QIODevice>
#include <QJsonObject>

// tq480vnx-cli preview: how each string will look on the screen under the screen
// profile, as text, JSON Lines or pictures. It makes its own application object, since
// drawing pictures needs the fonts of a GUI application.
namespace PreviewCommand {

// Whether the command line asks for the preview: its first word that is no option.
bool wanted(int argc, char* argv[]);
int main(int argc, char* argv[]);

// The text of one string: a heading, the grid between bars with row numbers, what the
// grid cannot show, and the warnings.
QString text(const Screen::StringPreview& p, const QString& title);
QJsonObject json(const Screen::StringPreview& p);

} // namespace PreviewCommand
