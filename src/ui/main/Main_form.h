#pragma once

#include "DeviceControls.h"
#include "StringEditor.h"
#include "device/Protocol.h"
#include "model/DeviceConfig.h"

#include <QMainWindow>
#include <QPalette>
#include <QTimer>
#include <functional>

class EditHistory;
class FileFlow;
class FocusFrame;
struct FileState;
class QAction;
class QLabel;
class QUndoStack;
class QButtonGroup;
class QMimeData;
class QScrollArea;
class QToolBar;

namespace Ui {
class Main_form;
}

// The main window. It owns the configuration being edited and forwards every event of
// its controls to the editing rules of the core, then shows the model again.
class Main_form : public QMainWindow {
    Q_OBJECT

public:
    Main_form(FileState& files, SerialControl& port, int timeoutMs = Protocol::DefaultTimeoutMs);
    ~Main_form() override;

    DeviceConfig& config() { return m_config; }
    const DeviceConfig& config() const { return m_config; }
    StoredString& current() { return m_editor->current(); }

    // The load sequence: an empty configuration, string 1 current, the channel asked of the device.
    void Form_Load();
    void RefreshSerialString() { m_editor->RefreshSerialString(); }

    // Editing; the handlers are the editor's.
    StringEditor& editor() { return *m_editor; }
    void SerOutText_Change() { m_editor->SerOutText_Change(); }
    void Commands_Click() { m_editor->Commands_Click(); }
    void InsertCommand_Click() { m_editor->InsertCommand_Click(); }
    void HexButton_Click() { m_editor->HexButton_Click(); }
    void StoredStringCombo_Click() { m_editor->StoredStringCombo_Click(); }

    // Device.
    void QueryCcAltChannel() { deviceOnPort().QueryCcAltChannel(); }
    void OptionCcAlt_Click(int index)
    {
        m_device->OptionCcAlt_Click(index);
        userChanged();
    }
    void FactoryDefButton_Click() { deviceOnPort().FactoryDefButton_Click(); }
    void UploadButton_Click() { deviceOnPort().UploadButton_Click(); }
    void UploadTracker_Timer() { m_device->UploadTracker_Timer(); }
    void SetProgressMax() { m_device->SetProgressMax(); }

    // Files, as the file flow does them. True when the file's configuration is now the
    // one being edited.
    FileFlow& fileFlow() { return *m_fileFlow; }
    bool load_file(const QString& path);
    // Whether the configuration differs from the one created, loaded or saved last. The
    // caption carries the toolkit's modified mark while it does.
    bool isModified() const;
    // The save window saved the configuration into the file the file state names.
    void configurationSaved();
    // The save window is gone: a New or Quit that waited for it goes on.
    void saveWindowGone();
    void New_Click();
    void Load_Click();
    void Save_click();
    void Quit_Click();
    void FileToolbar_ButtonClick(const QString& key);
    void reloadMainForm();
    void Content_Click();
    void ShowConfig_Click();

    DeviceControls& device() { return *m_device; }
    QToolBar* FileToolbar() const { return m_toolbar; }

    // The port the exchanges use, as the port window numbered it (decimal text), and the
    // device behind it for the status line. The next exchange uses it.
    const QString& commPort() const { return CommPort; }
    void setCommPort(const QString& port, const QString& device = QString());
    // File › Select Port chose another port: the unit's last word goes, and the unit there
    // is asked for its channel.
    void changePort(const QString& port, const QString& device = QString());
    // The port's number for a device as the ports are numbered now; 0 when it is not there.
    void setPortNumberOf(std::function<int(const QString& device)> numberOf) { m_portNumberOf = std::move(numberOf); }
    // The ports were numbered afresh: the exchanges stay with the device the status line names.
    void followPortDevice();
    // File › Select Port while the unit is busy: the port stays.
    void refusePortChange();

    // The edit history: one step per change of a string, a delay, an option or the channel.
    QUndoStack& history();
    EditHistory& edits() { return *m_history; }
    // Edit › Copy and Paste: the whole current string's text, and typing a text into it.
    void copyString();
    void pasteIntoString(const QString& text);
    // The status line's parts: the port, the unit's last word, unsaved changes.
    QLabel* portStatus() const { return m_portStatus; }
    QLabel* unitStatus() const { return m_unitStatus; }
    // Shown only while the configuration's file is read-only.
    QLabel* fileStatus() const { return m_fileStatus; }
    // The report's scratch text, as the last Show Config left it.
    const QByteArray& renderBuffer() const { return RenderBuffer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

Q_SIGNALS:
    // What the window asks of the rest of the program.
    void loadRequested();
    // The save window is wanted; a save there writes what the window then holds.
    void saveRequested();
    void helpRequested();
    void guideRequested();
    void aboutRequested();
    // File › Select Port: the port window again, with the current port selected.
    void portWindowRequested();
    void previewRequested();
    // File › Production Station.
    void productionStationRequested();
    // The current string, its delay, or which string is current changed.
    void shownStringChanged();
    void reportRequested(const QString& report);
    // The load sequence has run (at start and for New).
    void formLoaded();
    // The main window closes for good.
    void closing();
    // The configuration now differs, or no longer differs, from the one last created,
    // loaded or saved.
    void modifiedChanged(bool modified);

private:
    DeviceControls& deviceOnPort()
    {
        followPortDevice();
        m_device->setCommPort(CommPort);
        return *m_device;
    }
    void applyLoadedConfig(const DeviceConfig& loaded);
    void setCaption(const QString& name);
    // The caption and the status line say whether the file refuses saves.
    void showReadOnly(bool readOnly);
    // As large as the client area, or as the screen allows.
    void fitToScreen();

    void syncCheckBoxesFromModel();
    void addMenus();
    void addStatusLine();
    void setStatus(QLabel* label, const QString& text);
    void showUploadProgress(const QString& percent);
    // The user changed something: a step of the history and the modified mark.
    void userChanged(int mergeId = -1);
    // Undo or redo put a configuration back: the controls show it.
    void showHistoryState(int currentString);

    Ui::Main_form* ui;
    QToolBar* m_toolbar = nullptr;
    QButtonGroup* m_ccAltGroup = nullptr;
    DeviceConfig m_config;
    QString CommPort;
    QString m_portDevice;
    std::function<int(const QString&)> m_portNumberOf;
    QByteArray RenderBuffer;
    DeviceControls* m_device = nullptr;
    QScrollArea* m_scroll = nullptr;
    StringEditor* m_editor = nullptr;
    FocusFrame* m_focusFrame = nullptr;
    EditHistory* m_history = nullptr;
    FileFlow* m_fileFlow = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_paste = nullptr;
    QLabel* m_portStatus = nullptr;
    QLabel* m_unitStatus = nullptr;
    QLabel* m_changesStatus = nullptr;
    QLabel* m_fileStatus = nullptr;
    bool m_readOnly = false;
};
