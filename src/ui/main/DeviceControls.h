#pragma once

#include "device/DeviceEngine.h"
#include "model/DeviceConfig.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPalette>
#include <QTimer>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;

// The main window's device half: the upload with its progress display, the channel
// buttons and their query, and the factory reset. It runs the exchanges on a
// DeviceEngine and turns their outcomes into the display and the message boxes.
class DeviceControls : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QPushButton* upload;
        QPushButton* factoryReset;
        QProgressBar* progressBar;
        QLabel* percentLabel;
        QLabel* percentageLabel;
        QButtonGroup* ccAlt;
    };
    // Saves the configuration about to be sent into the file it was loaded from, if any,
    // and reports a failure itself: the upload goes ahead either way.
    using SaveBeforeUpload = std::function<void(const DeviceConfig&)>;

    DeviceControls(
        SerialControl& port, int timeoutMs, DeviceConfig& config, Widgets widgets, QObject* parent = nullptr);

    void setCommPort(const QString& commPort) { m_engine.setCommPort(commPort.toInt()); }
    void setSaveBeforeUpload(SaveBeforeUpload save) { m_saveBeforeUpload = std::move(save); }
    // Says why another part of the program holds COMn (the production station), or gives
    // an empty text when the port is free for the main window's exchanges.
    using PortGuard = std::function<QString(int commPort)>;
    void setPortGuard(PortGuard guard) { m_portGuard = std::move(guard); }

    // True from an Upload press to its last box, and during any other exchange.
    bool isBusy() const { return m_uploading || m_engine.isBusy(); }
    // True from an Upload press to its last box.
    bool isUploading() const { return m_uploading; }
    DeviceEngine& engine() { return m_engine; }

    void QueryCcAltChannel();
    // Another port was chosen: the unit there is asked for its channel, which the buttons
    // show only when adopt (a new configuration, as at start-up).
    void readChannelOfNewPort(bool adopt);
    void OptionCcAlt_Click(int index);
    void FactoryDefButton_Click();
    void UploadButton_Click();
    void UploadTracker_Timer();
    void SetProgressMax();
    // The configuration was replaced (a load): its channel is shown, and a channel answer
    // still on its way no longer decides it.
    void configReplaced();
    // Ends whatever exchange runs; the display goes idle and the port is closed.
    void abort();

    int progressCount() const { return m_progressCount; }
    int progressMax() const { return m_progressMax; }
    QTimer& uploadTracker() { return UploadTracker; }
    // As if the device had acknowledged count bytes; the display follows at the next tick.
    void setProgressCount(int count) { m_progressCount = count; }

Q_SIGNALS:
    // The progress display has just appeared.
    void uploadShown();
    // The unit's last word, in a line for the status line: what the last exchange got.
    void reported(const QString& text);
    // While an upload runs: its percentage, at each refresh of the progress display.
    void uploadProgressed(const QString& percent);
    // The channel query has set the channel buttons to what the device holds.
    void channelShown(int index);

private:
    void firmwareChecked(const DeviceEngine::Outcome& outcome);
    void sendUpload();
    void uploadFinished(const DeviceEngine::Outcome& outcome);
    void channelAnswered(const DeviceEngine::Outcome& outcome);
    void showChannel(int index);
    void uploadEndSteps();
    void reportUploadError(const PortError& error);
    // What ended the upload before its last byte, and where, for the status line.
    void reportUploadFailure(const DeviceEngine::Outcome& outcome);
    void reportCommError(const PortError& error);
    void setUploadButtonColor(const std::optional<QColor>& color);
    QString portName() const;
    // Why an exchange ended without its answer, for the status line.
    QString failureText(const DeviceEngine::Outcome& outcome) const;
    // True when click is kept to run once the channel query has ended.
    bool deferredBehindQuery(void (DeviceControls::*click)());
    // True when the port is held elsewhere in the program; the user has been told.
    bool refusedByGuard(const QString& what);

    DeviceEngine m_engine;
    DeviceConfig m_sent; // what the running upload sends
    QElapsedTimer m_uploadClock;
    DeviceConfig& m_config;
    Widgets m_w;
    SaveBeforeUpload m_saveBeforeUpload;
    PortGuard m_portGuard;
    QTimer UploadTracker;
    QPalette m_buttonFace;
    int m_progressCount = 0;
    int m_progressMax = 0;
    bool m_uploading = false;
    bool m_cursorSet = false; // the busy pointer this upload set
    bool m_channelDecided = false;
    bool m_queryAgain = false;
    // A button pressed while the channel query held the port, run when the query ends.
    std::function<void()> m_afterQuery;
};
