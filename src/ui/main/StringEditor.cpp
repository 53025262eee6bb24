/*
 * Drives the string-editing part of the main window: the Serial String box, the command list with
 * its parameter box, the hex byte box, the stored-string picker and the delay box. Each edit is
 * handed to the editor rules (SerialStringRules, InsertRules, CommandCatalogue, ByteRules)
 * together with the current string of the shared configuration. RefreshSerialString then renders
 * that string back into the box and emits edited. CurrentString says which stored string is
 * current, and StoredStringCombo_Click sets it by matching the picked title. The event filter
 * keeps the caret at the end of the Serial String box and sends keys and clicks from the boxes to
 * the handlers.
 */
#include "StringEditor.h"
#include "ui_Main_form.h"

#include "ui/common/MessageBox.h"
#include "editor/ByteRules.h"
#include "editor/CommandCatalogue.h"
#include "editor/SerialStringRules.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextCursor>
#include <utility>

namespace {
// Shown for the Full insert verdict; the limits named here are only words, and the rules decide
// when a string is full.
const QString FullString = QStringLiteral("The string is full: it holds at most 200 entries and 255 bytes.");
const QString InvalidHex = QStringLiteral("Invalid Hex number. Hex numbers must be between 00 and FF");
} // namespace

StringEditor::StringEditor(Ui::Main_form* form, DeviceConfig& config, QObject* parent)
    : QObject(parent)
    , ui(form)
    , m_config(config)
{
    // Both the box and its viewport are watched: the box gets the keys and focus changes, while
    // the viewport gets the mouse events.
    ui->SerOutText->installEventFilter(this);
    ui->SerOutText->viewport()->installEventFilter(this);
    ui->HexText->installEventFilter(this);

    // SerOutText_Change ignores the editor's own writes through m_renderingSerOut, so only typing
    // reaches the rules.
    connect(ui->SerOutText, &QPlainTextEdit::textChanged, this, &StringEditor::SerOutText_Change);
    connect(ui->Commands, &QComboBox::currentIndexChanged, this, &StringEditor::Commands_Click);
    // Picking the entry that is already selected changes no index, yet it is a pick.
    connect(ui->Commands, &QComboBox::activated, this, [this] {
        Commands_Click();
        // Stepping through the closed list with the arrow keys keeps the focus there, so
        // that the next step works; a pick from the open list or Enter moves it on.
        if (ui->Parameter->isVisible() && !std::exchange(m_commandsStepped, false))
            ui->Parameter->setFocus(Qt::OtherFocusReason);
    });
    ui->Commands->installEventFilter(this);
    connect(ui->Parameter, &QLineEdit::returnPressed, this, [this] {
        // The Insert button shows only once Parameter_Change has accepted the value, so Enter in
        // the box inserts nothing before that.
        if (ui->InsertCommand->isVisible())
            InsertCommand_Click();
    });
    connect(ui->HexText, &QLineEdit::returnPressed, this, &StringEditor::HexButton_Click);
    connect(ui->Parameter, &QLineEdit::textChanged, this, &StringEditor::Parameter_Change);
    connect(ui->InsertCommand, &QPushButton::clicked, this, &StringEditor::InsertCommand_Click);
    connect(ui->HexText, &QLineEdit::textChanged, this, &StringEditor::HexText_Change);
    connect(ui->HexButton, &QPushButton::clicked, this, &StringEditor::HexButton_Click);
    connect(ui->StoredStringCombo, &QComboBox::currentIndexChanged, this, &StringEditor::StoredStringCombo_Click);
    connect(ui->WaitTime, &QLineEdit::textChanged, this, &StringEditor::WaitTime_Change);

    // Beside the parameter box, before anything is typed: the values it takes.
    m_parameterRange = new QLabel(ui->ClientArea);
    m_parameterRange->setObjectName(QStringLiteral("ParameterRange"));
    // Placed by fixed coordinates in the client area, not by a layout; it stays hidden until a
    // command that takes a parameter is picked.
    m_parameterRange->setGeometry(162, 397, 68, 14);
    m_parameterRange->setAlignment(Qt::AlignCenter);
    QFont small = ui->ParameterLabel->font();
    small.setPointSize(7);
    m_parameterRange->setFont(small);
    m_parameterRange->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    m_parameterRange->hide();
}

void StringEditor::Form_Load()
{
    // If no title matches when the pick handler runs below, CurrentString stays 1 from here.
    CurrentString = 1;
    {
        // Signals are held back so that clearing and refilling the combos does not run the pick
        // handlers against half-filled lists.
        const QSignalBlocker blockStrings(ui->StoredStringCombo);
        const QSignalBlocker blockCommands(ui->Commands);
        ui->StoredStringCombo->clear();
        ui->Commands->clear();
        for (int n = 1; n <= DeviceConfig::StringCount; ++n)
            ui->StoredStringCombo->addItem(m_config.string(n).Title);
        ui->StoredStringCombo->setCurrentIndex(-1);
    }
    setSerOutText(QString());
    fillCommandList();
    ui->StringLengthText->setText(QStringLiteral("0 bytes"));
    {
        const QSignalBlocker block(ui->StoredStringCombo);
        // The index is set with signals blocked and the handler is called by hand, so it runs
        // exactly once even if the index was already 0.
        ui->StoredStringCombo->setCurrentIndex(0);
    }
    StoredStringCombo_Click();
    // The placeholder is cleared by the first click (HexText_Click) and let through by
    // HexText_Change.
    ui->HexText->setText(ByteRules::HexPlaceholder);
    ui->ParameterLabel->hide();
    ui->InsertCommand->hide();
    ui->Parameter->clear();
    ui->Parameter->hide();
    ui->FrameWaitTime->hide();
    ui->WaitTime->setText(QStringLiteral("0"));
}

void StringEditor::showFirstString()
{
    {
        const QSignalBlocker block(ui->StoredStringCombo);
        ui->StoredStringCombo->setCurrentIndex(0);
    }
    // The handler is called directly because setting an unchanged index emits nothing; the shown
    // text then goes through the typing rules as if it had been typed.
    StoredStringCombo_Click();
    SerOutText_Change();
}

void StringEditor::showString(int n)
{
    // findText returns the first match, so with duplicate titles the lowest-numbered string is
    // shown.
    const int index = ui->StoredStringCombo->findText(m_config.string(n).Title);
    if (index == ui->StoredStringCombo->currentIndex()) {
        // The index does not change, so no signal will come; the box and the delay are refreshed
        // by hand.
        RefreshSerialString();
        ui->WaitTime->setText(QString::number(current().Delay));
        return;
    }
    ui->StoredStringCombo->setCurrentIndex(index); // runs the pick's handler
}

void StringEditor::fillCommandList()
{
    {
        // Blocked so that the -1 index does not run Commands_Click; the same widgets are hidden
        // just below.
        const QSignalBlocker block(ui->Commands);
        ui->Commands->clear();
        for (int i = 0; i < CommandCatalogue::Count; ++i)
            ui->Commands->addItem(QString::fromLatin1(CommandCatalogue::command(i).listText));
        ui->Commands->setCurrentIndex(-1);
    }
    ui->ParameterLabel->hide();
    ui->InsertCommand->hide();
    ui->Parameter->hide();
    ui->FrameWaitTime->hide();
    m_parameterRange->hide();
    ui->Parameter->clear();
}

// --- Serial String box -------------------------------------------------------------

void StringEditor::caretToEnd()
{
    QTextCursor cursor = ui->SerOutText->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui->SerOutText->setTextCursor(cursor);
}

void StringEditor::setSerOutText(const QString& text)
{
    // Only a real change is written, and the change handler is kept out while it is:
    // the box may hand back a text that differs from what was set (a no-break space
    // comes back as a space), which would otherwise bounce between the two forever.
    if (serOutText() != text) {
        m_renderingSerOut = true;
        ui->SerOutText->setPlainText(text);
        m_renderingSerOut = false;
    }
    // Runs even when nothing was written, so every refresh leaves the caret at the end.
    caretToEnd();
}

QString StringEditor::serOutText() const
{
    // toPlainText() turns a no-break space into a space; the raw text keeps it (and
    // shows a line break as U+2029, which no byte stands for).
    return ui->SerOutText->document()->toRawText();
}

void StringEditor::RefreshSerialString()
{
    // RenderTokens gives bytes, and Latin-1 turns each byte into exactly one character.
    setSerOutText(QString::fromLatin1(current().RenderTokens()));
    ui->StringLengthText->setText(current().LengthCaption());
    // Emitted on every refresh, including those after a string pick, an insert or a paste, not
    // only after typing.
    Q_EMIT edited();
}

bool StringEditor::SerOutText_KeyDown(int key)
{
    // Moved first, so any key that passes types at the end of the text.
    caretToEnd();
    switch (SerialStringRules::keyDown(current(), key)) {
    case SerialStringRules::KeyVerdict::Refuse:
        // The arrows and the like move nothing, yet they say the user is done typing there.
        Q_EMIT typingInterrupted();
        // True makes the event filter eat the key, so the box never sees it.
        return true;
    case SerialStringRules::KeyVerdict::CarriageReturn:
        // The rules have dealt with the carriage return; the box is redrawn from the string
        // instead of getting the key.
        RefreshSerialString();
        return true;
    case SerialStringRules::KeyVerdict::Pass:
        return false;
    }
    return false;
}

void StringEditor::SerOutText_Change()
{
    if (m_renderingSerOut)
        return;
    caretToEnd();
    // The rules get the whole text of the box and update the string; the refresh below then
    // replaces the box with the string's rendering, so characters the rules refused vanish from
    // it.
    SerialStringRules::textChanged(current(), serOutText());
    // m_typing is true only during this refresh.
    m_typing = true;
    RefreshSerialString();
    m_typing = false;
}

QString StringEditor::stringText() const
{
    return QString::fromLatin1(m_config.string(CurrentString).RenderTokens());
}

void StringEditor::pasteText(const QString& text)
{
    caretToEnd();
    const SerialStringRules::TypedText typed = SerialStringRules::typeText(current(), text);
    RefreshSerialString();
    // For example, a paste of 30 characters with 2 refused and 5 left over gives typed 23 and left
    // 7, and the message reads "7 of the 30 pasted characters were left out".
    const int left = typed.refused + typed.leftOver;
    if (left == 0)
        return;
    QStringList why;
    if (typed.refused > 0)
        why << QStringLiteral("%1 cannot be typed into a string (a character outside Latin-1, or a control "
                              "character): %2")
                   .arg(typed.refused)
                   .arg(typed.refusedNames.join(QStringLiteral(", ")));
    if (typed.leftOver > 0) {
        // The start of what did not fit, its line breaks as the string shows them.
        constexpr int Shown = 20;
        QString rest = typed.leftOverText;
        // CRLF is replaced first and a lone CR second, so "a\r\nb\rc" becomes "a\nb\nc" and each
        // break counts once.
        rest.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const bool more = rest.size() > Shown;
        // The cut is made at 20 characters before each break becomes "<CR>", so the shown excerpt
        // can be longer than 20 characters.
        rest = rest.left(Shown).replace(QStringLiteral("\n"), QStringLiteral("<CR>"));
        why << QStringLiteral("%1 did not fit, as the string is full at 200 bytes: \"%2\"%3")
                   .arg(typed.leftOver)
                   .arg(rest, more ? QStringLiteral("\u2026") : QString());
    }
    MessageBox::show(QStringLiteral("%1 of the %2 pasted characters were left out: %3.")
                         .arg(left)
                         .arg(typed.typed + left)
                         .arg(why.join(QStringLiteral("; "))));
}

void StringEditor::SerOutText_Click()
{
    // A click ends a run of typing, just as focus loss and refused keys do.
    Q_EMIT typingInterrupted();
    ui->SerOutText->setFocus(Qt::MouseFocusReason);
    caretToEnd();
}

void StringEditor::SerOutText_GotFocus()
{
    caretToEnd();
}

bool StringEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->SerOutText) {
        if (event->type() == QEvent::KeyPress)
            return SerOutText_KeyDown(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::FocusIn)
            SerOutText_GotFocus();
        if (event->type() == QEvent::FocusOut)
            Q_EMIT typingInterrupted();
    } else if (watched == ui->SerOutText->viewport()) {
        // The caret never leaves the end: mouse presses only give focus, and no
        // selection or middle-button paste can start in the middle of the text.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            SerOutText_Click();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return true;
        default:
            break;
        }
    } else if (watched == ui->Commands && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter on the closed list acts on the command shown: one without a parameter
        // goes in at once, one with a parameter leads to its box.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui->Commands->currentIndex() >= 0
            && !ui->Commands->view()->isVisible()) {
            m_commandsStepped = false;
            if (ui->InsertCommand->isVisible() && !ui->Parameter->isVisible())
                InsertCommand_Click();
            else if (ui->Parameter->isVisible())
                ui->Parameter->setFocus(Qt::OtherFocusReason);
            // Enter is eaten in both cases so that the combo does not act on it too.
            return true;
        }
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Marks a step so that the activated handler keeps the focus on the list; any other
            // key clears the mark.
            m_commandsStepped = true;
            break;
        default:
            m_commandsStepped = false;
            break;
        }
    } else if (watched == ui->HexText && event->type() == QEvent::MouseButtonRelease) {
        // The release is eaten after HexText_Click has cleared or selected, so the box's own
        // release handling does not act on it.
        HexText_Click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- Display commands --------------------------------------------------------------

void StringEditor::Commands_Click()
{
    // Everything is hidden first, so that index -1, as set after a string pick, leaves the
    // parameter area empty.
    m_parameterRange->hide();
    ui->InsertCommand->hide();
    ui->Parameter->hide();
    ui->Parameter->clear();
    ui->ParameterLabel->hide();
    ui->FrameWaitTime->hide();
    const int index = ui->Commands->currentIndex();
    if (index < 0)
        return;
    // Kept for Parameter_Change and InsertCommand_Click, which both read it later.
    SelectedCommand = quint8(index);
    // A command without a parameter shows Insert at once; one with a parameter waits for
    // Parameter_Change to accept a value.
    if (CommandCatalogue::takesParameter(index)) {
        ui->ParameterLabel->setText(QString::fromLatin1(CommandCatalogue::command(index).prompt));
        ui->ParameterLabel->show();
        ui->Parameter->show();
        const QString range = CommandCatalogue::rangeText(index);
        m_parameterRange->setText(range);
        m_parameterRange->show();
        ui->Parameter->setAccessibleDescription(QStringLiteral("A whole number, ") + range);
    } else {
        ui->InsertCommand->show();
    }
}

void StringEditor::Parameter_Change()
{
    const QString text = ui->Parameter->text();
    switch (CommandCatalogue::checkParameter(SelectedCommand, text)) {
    case CommandCatalogue::ParameterVerdict::Ignore:
        // Ignore leaves the Insert button and the frame time as they were.
        return;
    case CommandCatalogue::ParameterVerdict::Accept:
        ui->InsertCommand->show();
        if (CommandCatalogue::command(SelectedCommand).showsFrameTime) {
            ui->FrameWaitTime->setText(CommandCatalogue::frameTimeText(CommandCatalogue::numericValue(text)));
            ui->FrameWaitTime->show();
        }
        return;
    case CommandCatalogue::ParameterVerdict::Refuse:
        ui->InsertCommand->hide();
        MessageBox::show(QString::fromLatin1(CommandCatalogue::command(SelectedCommand).refusal));
        // Clearing the box runs this handler again with empty text.
        ui->Parameter->clear();
        return;
    }
}

void StringEditor::InsertCommand_Click()
{
    applyInsert(InsertRules::insertCommand(current(), SelectedCommand, ui->Parameter->text()));
}

void StringEditor::applyInsert(InsertRules::Verdict verdict)
{
    switch (verdict) {
    case InsertRules::Verdict::Inserted:
        RefreshSerialString();
        // Focus goes back to the Serial String box so that typing can go on at the end.
        ui->SerOutText->setFocus(Qt::OtherFocusReason);
        caretToEnd();
        return;
    case InsertRules::Verdict::Full:
        MessageBox::show(FullString);
        return;
    case InsertRules::Verdict::InvalidHex:
        MessageBox::show(InvalidHex);
        ui->HexText->clear();
        ui->HexText->setFocus(Qt::OtherFocusReason);
        return;
    case InsertRules::Verdict::Ignored:
        return;
    }
}

// --- Hex byte ----------------------------------------------------------------------

void StringEditor::HexText_Click()
{
    // The first click on the placeholder empties the box, and later clicks select both digits so
    // that the next typing replaces them.
    if (ui->HexText->text() == ByteRules::HexPlaceholder)
        ui->HexText->clear();
    else
        ui->HexText->setSelection(0, 2);
}

void StringEditor::HexText_Change()
{
    const QString text = ui->HexText->text();
    const QString upper = text.toUpper();
    if (upper != text) {
        // For example, "a" is set as "A"; the nested call does the checks, and this call returns
        // so they run only once.
        ui->HexText->setText(upper); // re-enters with the capitals
        return;
    }
    ui->HexText->end(false);
    // Empty text and the placeholder pass, so the clear() below and Form_Load raise no message.
    if (ByteRules::isValidHexText(text) || text.isEmpty() || text == ByteRules::HexPlaceholder)
        return;
    MessageBox::show(InvalidHex);
    ui->HexText->clear();
    ui->HexText->setFocus(Qt::OtherFocusReason);
}

void StringEditor::HexButton_Click()
{
    applyInsert(InsertRules::insertHex(current(), ui->HexText->text()));
}

// --- String selection and delay ----------------------------------------------------

void StringEditor::StoredStringCombo_Click()
{
    const QString picked = ui->StoredStringCombo->currentText();
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        // The first matching title wins; with no match, CurrentString keeps its previous value.
        if (m_config.string(n).Title == picked) {
            CurrentString = n;
            break;
        }
    }
    Q_EMIT typingInterrupted();
    RefreshSerialString();
    ui->WaitTime->setText(QString::number(current().Delay));
    // Setting -1 runs Commands_Click through the signal, but an index that is already -1 emits
    // nothing, so the handler is then called directly; either way the parameter area is reset
    // once.
    if (ui->Commands->currentIndex() != -1)
        ui->Commands->setCurrentIndex(-1);
    else
        Commands_Click();
}

void StringEditor::WaitTime_Change()
{
    const QString text = ui->WaitTime->text();
    // An empty box is left alone so that the user can clear it and type a new value; Delay keeps
    // its value meanwhile.
    if (text.isEmpty())
        return;
    if (const auto delay = ByteRules::parseDelay(text)) {
        // Only a real change emits delayEdited, so showing the stored delay after a string pick
        // emits nothing.
        if (current().Delay != *delay) {
            current().Delay = *delay;
            Q_EMIT delayEdited();
        }
        return;
    }
    MessageBox::show(QStringLiteral("Time must be between 0 and 65,536 seconds"));
    // The box shows the delay that is kept, not an empty box that hides it.
    ui->WaitTime->setText(QString::number(current().Delay));
}
