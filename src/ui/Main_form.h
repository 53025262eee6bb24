#pragma once

#include "model/DeviceConfig.h"

#include <QMainWindow>
#include <QPalette>

class QButtonGroup;
class QToolBar;

namespace Ui {
class Main_form;
}

// The main window. It owns the configuration being edited and forwards every event of
// its controls to the editing rules of the core, then shows the model again.
class Main_form : public QMainWindow {
    Q_OBJECT

public:
    explicit Main_form(QWidget* parent = nullptr);
    ~Main_form() override;

    DeviceConfig& config() { return m_config; }
    const DeviceConfig& config() const { return m_config; }
    StoredString& current() { return m_config.string(CurrentString); }

    // The load sequence: an empty configuration, string 1 current, the channel asked of the device.
    void Form_Load();
    void RefreshSerialString();

    // Handlers, named after their control and event.
    bool SerOutText_KeyDown(int key); // true when the key is refused
    void SerOutText_Change();
    void SerOutText_Click();
    void SerOutText_GotFocus();
    void Commands_Click();
    void Parameter_Change();
    void InsertCommand_Click();
    void AppendCommandToken(quint8 code, quint8 parameter, const QByteArray& text, int count);
    void HexText_Click();
    void HexText_Change();
    void HexButton_Click();
    void StoredStringCombo_Click();
    void WaitTime_Change();

    int CurrentString = 1;
    QByteArray RenderBuffer;
    quint8 SelectedCommand = 0;
    QString CommPort;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillCommandList();
    void setSerOutText(const QString& text);
    void caretToEnd();
    void syncCheckBoxesFromModel();

    Ui::Main_form* ui;
    QToolBar* m_toolbar = nullptr;
    QButtonGroup* m_ccAltGroup = nullptr;
    DeviceConfig m_config;
    QPalette m_buttonFace;
    bool m_renderingSerOut = false;
};
