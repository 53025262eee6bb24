#pragma once

#include "editor/InsertRules.h"
#include "model/DeviceConfig.h"

#include <QObject>

class QLabel;

namespace Ui {
class Main_form;
}

// The main window's editing half: the stored-string list, the Serial String box, the
// command and parameter boxes, the hex byte box and the delay box. Every event goes to
// the editing rules of the core; the boxes then show the model again.
class StringEditor : public QObject {
    Q_OBJECT

public:
    StringEditor(Ui::Main_form* ui, DeviceConfig& config, QObject* parent = nullptr);

    StoredString& current() { return m_config.string(CurrentString); }

    // The editing boxes of the load sequence: string 1 current and shown, no command picked.
    void Form_Load();
    // After the whole configuration was replaced (a load): string 1 again, shown anew.
    void showFirstString();
    void RefreshSerialString();
    // Makes another string current and shows it, as a pick in the string list does.
    void showString(int n);

    // Types a text into the current string as the keyboard would; one box says what
    // was left out, if anything.
    void pasteText(const QString& text);
    // The current string as the Serial String box shows it.
    QString stringText() const;

    // Handlers, named after their control and event.
    bool SerOutText_KeyDown(int key); // true when the key is refused
    void SerOutText_Change();
    void SerOutText_Click();
    void SerOutText_GotFocus();
    void Commands_Click();
    void Parameter_Change();
    void InsertCommand_Click();
    void HexText_Click();
    void HexText_Change();
    void HexButton_Click();
    void StoredStringCombo_Click();
    void WaitTime_Change();

    // True while the change of a character typed into (or erased from) the Serial String
    // box is being reported.
    bool isTyping() const { return m_typing; }

    int CurrentString = 1;
    quint8 SelectedCommand = 0;

Q_SIGNALS:
    // A string, a delay or an option may have changed (a delay typed: delayEdited too).
    void edited();
    void delayEdited();
    // What the user typed into the string before is done with: the caret was moved or
    // clicked, the box left, or another string chosen.
    void typingInterrupted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyInsert(InsertRules::Verdict verdict);
    void fillCommandList();
    void setSerOutText(const QString& text);
    QString serOutText() const;
    void caretToEnd();

    Ui::Main_form* ui;
    QLabel* m_parameterRange = nullptr; // beside Parameter: the values it takes
    DeviceConfig& m_config;
    bool m_renderingSerOut = false;
    bool m_typing = false;
    bool m_commandsStepped = false; // the last key on the closed command list was an arrow
};
