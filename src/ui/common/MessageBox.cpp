/*
 * Routes every modal message box through one switch. When a handler has been set, show() and
 * showDetailed() pass their arguments to it. Otherwise a QMessageBox is built, run modally over
 * the active window, and the button that ends it is mapped back to an Answer. The handler pointer
 * is module state set by setHandler(); it is not owned and is read on each call.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBox {

namespace {
Handler* g_handler = nullptr;

Answer showReal(const QString& text, const QString& title, Buttons buttons, std::optional<Answer> defaultButton,
    const QString& details = QString())
{
    // Parented to the active window so that it opens over it; with no active window the box is
    // top-level.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    if (!details.isEmpty())
        box.setInformativeText(details);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Without a default, the toolkit picks its own; an Answer::Ok default, the last case of the
    // chain, maps to QMessageBox::Ok.
    if (defaultButton) {
        const QMessageBox::StandardButton b = *defaultButton == Answer::Yes ? QMessageBox::Yes
            : *defaultButton == Answer::No                                  ? QMessageBox::No
            : *defaultButton == Answer::Cancel                              ? QMessageBox::Cancel
                                                                            : QMessageBox::Ok;
        box.setDefaultButton(b);
    }
    // exec() returns the standard button that ended the box, and Ok, like any other value not
    // matched below, falls to the default case: an OK box gives Ok, Yes/No gives No, Yes/No/Cancel
    // gives Cancel.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        // Escape or the close box on a Yes/No question counts as the safe answer.
        return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
    }
}
} // namespace

Answer show(const QString& text, const QString& title, Buttons buttons, std::optional<Answer> defaultButton)
{
    // A handler takes the whole call and no dialog is made.
    if (g_handler)
        return g_handler->show(text, title, buttons, defaultButton);
    return showReal(text, title, buttons, defaultButton);
}

Answer showDetailed(const QString& text, const QString& details, const QString& title)
{
    if (g_handler)
        return g_handler->showDetailed(text, details, title);
    // Details go into the informative text below the main text; only OK is offered and the toolkit
    // picks the default.
    return showReal(text, title, Buttons::Ok, std::nullopt, details);
}

void setHandler(Handler* handler)
{
    g_handler = handler;
}

} // namespace MessageBox
