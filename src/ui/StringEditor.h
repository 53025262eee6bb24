#pragma once

#include "editor/InsertRules.h"
#include "model/DeviceConfig.h"

#include <QObject>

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

    int CurrentString = 1;
    quint8 SelectedCommand = 0;

Q_SIGNALS:
    // A string or a delay may have changed.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyInsert(InsertRules::Verdict verdict);
    void fillCommandList();
    void setSerOutText(const QString& text);
    QString serOutText() const;
    void caretToEnd();

    Ui::Main_form* ui;
    DeviceConfig& m_config;
    bool m_renderingSerOut = false;
    bool m_commandsStepped = false; // the last key on the closed command list was an arrow
};
