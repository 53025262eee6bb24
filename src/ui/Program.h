#pragma once

#include "config/FileState.h"
#include "device/Protocol.h"
#include "device/SerialControl.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CommPortNum;
class Configuration;
class Help_form;
class Main_form;
class OpenFile;
class SaveFile;
class UserGuide;
class ScreenPreview;
class ProductionStation;

// The program's windows and services. Windows are created when first needed and live
// until they are closed or the main window's closing unloads them. The windows know
// nothing of each other: they report what the user did, and only the program connects
// one window's report to another window's work.
class Program : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::unique_ptr<SerialControl> port; // the main window's exchanges
        std::unique_ptr<SerialControl> probe; // the port window's probes
        std::function<void()> refreshPorts; // decides which device is COM1 to COM16
        std::function<QString(int)> describePort; // for the port list's tooltips
        std::function<QString(int)> portDevice; // the device behind COMn, for the port window's notes
        std::function<bool(int)> linkedPort; // whether COMn is a link in the port folder
        int timeoutMs = Protocol::DefaultTimeoutMs;
        QString commPort; // the port until the port window has chosen one
    };

    explicit Program(Services services);

    // Started from the desktop entry: the configurations are kept in storedStrings in
    // the home folder, whatever folder the launcher started the program in. From a shell
    // the working folder decides, as always.
    static void keepConfigurationsAtHome();
    ~Program() override;

    // Shows the port selection window, the first window of the program. A configuration
    // file given here is opened once a port is chosen, in place of the file window.
    void start(const QString& configFile = QString());
    // Started for the production line: the production window alone, with this
    // configuration chosen (or the one used last); the main window opens from it on demand.
    void startStation(const QString& configFile = QString());

    CommPortNum* commPortNum();
    OpenFile* openFile();
    SaveFile* saveFile();
    Configuration* configuration();
    Help_form* helpForm();
    // The screen preview, following the main window's current string.
    ScreenPreview* screenPreview();
    ScreenPreview* screenPreviewIfLoaded() const;
    // The main window, created and run through its load sequence when first needed.
    Main_form* mainForm();
    Main_form* mainFormIfLoaded() const;
    OpenFile* openFileIfLoaded() const;
    SaveFile* saveFileIfLoaded() const;
    Configuration* configurationIfLoaded() const;
    Help_form* helpFormIfLoaded() const;
    UserGuide* userGuideIfLoaded() const;
    CommPortNum* commPortNumIfLoaded() const;
    // File › Production Station: one window for the run, beside the main window.
    ProductionStation* productionStation();
    ProductionStation* productionStationIfLoaded() const;

    // The file the configuration being edited belongs to.
    FileState& files() { return m_files; }
    Services& services() { return m_services; }

private:
    // The port window has its port: the configuration file given at start, or else the
    // file window.
    void portChosen(const QString& port);
    void openChosenFile(const QString& path);
    void startNewConfiguration();
    void showOpenFile();
    void showSaveFile();
    void showHelp();
    void showPortWindow();
    void showGuide();
    void showAbout();
    QString portDevice(const QString& port) const;
    void showReport(const QString& report);
    bool mainFormShowing() const;
    // A start-up window closed before the main window showed: the program ends.
    void endIfMainNotShowing();
    // The main window closes: every other window but the help window goes with it.
    void mainFormClosing();
    void reportClosed();
    void showProductionStation();

    Services m_services;
    FileState m_files;
    QPointer<CommPortNum> m_commPort;
    QPointer<OpenFile> m_openFile;
    QPointer<SaveFile> m_saveFile;
    QPointer<Configuration> m_configuration;
    QPointer<Help_form> m_help;
    QPointer<UserGuide> m_guide;
    QPointer<ScreenPreview> m_preview;
    QPointer<Main_form> m_main;
    QPointer<ProductionStation> m_station;
    // A save asked for by the production window, so that its Start goes on after it.
    bool m_saveForStation = false;
    QString m_startFile;
};
