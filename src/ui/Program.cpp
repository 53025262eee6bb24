/*
 * Makes and connects the program's windows, each on first use, and carries the flow between them.
 * A start shows the port window; the chosen port then either loads the start file into the main
 * window or shows the file window. The main window's signals open the other windows, and the
 * production station gets its ports and unsaved state through lambdas that read this object when
 * asked. Saves asked for by the station go through the main window, and m_saveForStation routes
 * the saved or cancelled result back to the station. Closing the main window hides and deletes the
 * side windows; closing a side window with no main window shown ends the program.
 */
#include "Program.h"

#include "ui/ports/CommPortNum.h"
#include "ui/report/Configuration.h"
#include "ui/help/Help_form.h"
#include "ui/main/Main_form.h"
#include "ui/files/OpenFile.h"
#include "ui/files/SaveFile.h"
#include "BuildInfo.h"
#include "ui/help/UserGuide.h"
#include "WindowPlace.h"
#include "ui/common/MessageBox.h"
#include "ui/common/RememberedPort.h"
#include "config/ConfigFile.h"
#include "ui/preview/ScreenPreview.h"
#include "device/PortMap.h"
#include "ui/station/ProductionStation.h"
#include "SerialSocket.h"

#include <QDir>
#include <QWindow>
#include <utility>

// The pictures live in a static library, whose resources the linker would drop.
static void initResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this global function.
    Q_INIT_RESOURCE(resources);
}

namespace {
// Puts a window that belongs to the main window over its middle, above it.
void placeOver(QWidget* window, QWidget* main)
{
    // A native window has a handle before it is first shown, so the transient parent can be set
    // here.
    window->setAttribute(Qt::WA_NativeWindow);
    if (QWindow* handle = window->windowHandle())
        handle->setTransientParent(main->window()->windowHandle());
    placeOnScreen(window, main);
}

void bringForward(QWidget* window)
{
    // Shows the window, then brings it in front of the others and gives it the focus.
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

Program::Program(Services services)
    : m_services(std::move(services))
{
    // Resources are set up before any window that uses them is made.
    initResources();
}

void Program::keepConfigurationsAtHome()
{
    // Relative configuration paths then resolve in the home folder.
    QDir::setCurrent(QDir::homePath());
}

Program::~Program()
{
    // The station goes first; delete on a null pointer does nothing, so windows never made are
    // skipped.
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_station, m_main, m_openFile, m_saveFile, m_configuration, m_help, m_guide, m_commPort, m_preview })
        delete w;
}

void Program::start(const QString& configFile)
{
    // The file waits here until portChosen() takes it.
    m_startFile = configFile;
    CommPortNum* w = commPortNum();
    w->show();
}

void Program::startStation(const QString& configFile)
{
    // The cables are the ports numbered now, as the port window would number them.
    if (m_services.refreshPorts)
        m_services.refreshPorts();
    ProductionStation* station = productionStation();
    // An empty path leaves the set-up's choice alone; an unreadable file gets a message, and the
    // window is shown anyway.
    if (!configFile.isEmpty() && !station->setup()->chooseConfiguration(configFile))
        MessageBox::show(
            QStringLiteral("%1 is not a configuration that can be read.").arg(QDir::toNativeSeparators(configFile)),
            QStringLiteral("Production Station"));
    bringForward(station);
}

void Program::portChosen(const QString& port)
{
    // A main window already shown takes the port change only when its device is idle.
    if (mainFormShowing()) {
        // File › Select Port: the next exchange uses the new port.
        if (m_main->device().isBusy()) {
            m_main->refusePortChange();
            return;
        }
        m_main->changePort(port, portDevice(port));
        return;
    }
    // A main window that exists but is hidden only gets the new port.
    if (m_main)
        m_main->setCommPort(port, portDevice(port));
    if (!m_startFile.isEmpty()) {
        // exchange empties m_startFile, so a later port choice never loads the file again.
        const QString file = std::exchange(m_startFile, QString());
        // Opened as a pick in the file window opens a saved configuration.
        Main_form* main = mainForm();
        if (main->load_file(file)) {
            bringForward(main);
            return;
        }
        // After the load's message the start goes on as without a file: the file window,
        // with no main window behind it, so that its Cancel still ends the program.
        OpenFile* open = openFile();
        open->getFileList();
        open->show();
        // The main window made for the load is hidden, so the file window stands alone.
        main->hide();
        return;
    }
    OpenFile* open = openFile();
    open->getFileList();
    open->show();
}

void Program::openChosenFile(const QString& path)
{
    Main_form* main = mainForm();
    // The load's result is not checked; the main window is shown either way.
    main->load_file(path);
    main->show();
    main->raise();
}

void Program::startNewConfiguration()
{
    // At start-up the main window's own load has just run; the new configuration runs
    // it again, as it does later.
    Main_form* main = mainForm();
    main->show();
    main->reloadMainForm();
}

void Program::showOpenFile()
{
    OpenFile* open = openFile();
    open->getFileList();
    // Placed over the main window only when one exists.
    if (m_main)
        placeOver(open, m_main);
    bringForward(open);
}

void Program::showSaveFile()
{
    SaveFile* save = saveFile();
    save->getFileList();
    if (m_main)
        placeOver(save, m_main);
    bringForward(save);
}

QString Program::portDevice(const QString& port) const
{
    // A port that is not a number becomes 0 through toInt(); with no portDevice service the device
    // is empty.
    return m_services.portDevice ? m_services.portDevice(port.toInt()) : QString();
}

void Program::showPortWindow()
{
    // No port window without an idle main window; the refusal is shown only when the main window
    // exists.
    if (!m_main || m_main->device().isBusy()) {
        if (m_main)
            m_main->refusePortChange();
        return;
    }
    CommPortNum* ports = commPortNum();
    // The port window is rescanned with the main window's current port number.
    ports->rescan(m_main->commPort().toInt());
    placeOver(ports, m_main);
    bringForward(ports);
}

void Program::showHelp()
{
    Help_form* help = helpForm();
    // Placed only when hidden, so a help window already open keeps its place.
    if (!help->isVisible() && m_main)
        placeOnScreen(help, m_main);
    help->show();
    help->raise();
}

void Program::showGuide()
{
    // Made and placed only once; later calls just bring it forward.
    if (!m_guide) {
        m_guide = new UserGuide;
        if (m_main)
            placeOnScreen(m_guide, m_main);
    }
    bringForward(m_guide);
}

void Program::showAbout()
{
    // Shows the version and build from BuildInfo, the configuration folder and the file where the
    // last port is kept.
    MessageBox::show(QStringLiteral("TQ-480-VNX programming tool, version %1\n"
                                    "Build %2\n"
                                    "Licence: proprietary, all rights reserved by Quillon Video Labs, Inc.\n\n"
                                    "Configurations are kept in %3\n"
                                    "The port chosen last is remembered in %4")
                         .arg(QString::fromLatin1(BuildInfo::version()), QString::fromLatin1(BuildInfo::build()),
                             ConfigFile::ConfigFolder(),
                             RememberedPort::settings().fileName()),
        QStringLiteral("About TQ-480-VNX"));
}

void Program::showReport(const QString& report)
{
    Configuration* window = configuration();
    window->setReport(report);
    bringForward(window);
}

CommPortNum* Program::commPortNum()
{
    if (!m_commPort) {
        // A rescan may number the ports afresh: the main window follows its device.
        const auto refresh = [this] {
            if (m_services.refreshPorts)
                m_services.refreshPorts();
            if (m_main && !m_main->device().isBusy())
                m_main->followPortDevice();
        };
        // The probe service is dereferenced here, so it has to be set before the port window is
        // made.
        m_commPort = new CommPortNum(
            { *m_services.probe, refresh, m_services.describePort, m_services.portDevice, m_services.linkedPort });
        connect(m_commPort, &CommPortNum::portChosen, this, &Program::portChosen);
        connect(m_commPort, &CommPortNum::closed, this, &Program::endIfMainNotShowing);
        // Form_Load() runs once, when the window is made.
        m_commPort->Form_Load();
    }
    return m_commPort;
}

OpenFile* Program::openFile()
{
    if (!m_openFile) {
        m_openFile = new OpenFile;
        connect(m_openFile, &OpenFile::configurationChosen, this, &Program::openChosenFile);
        connect(m_openFile, &OpenFile::newConfigurationChosen, this, &Program::startNewConfiguration);
        connect(m_openFile, &OpenFile::closed, this, &Program::endIfMainNotShowing);
    }
    return m_openFile;
}

SaveFile* Program::saveFile()
{
    if (!m_saveFile) {
        // m_files is shared with the main window, which reads and sets the same file path.
        m_saveFile = new SaveFile(m_files);
        // A save writes what the main window holds when the name is confirmed.
        m_saveFile->setSource([this] { return m_main ? m_main->config() : DeviceConfig(); });
        connect(m_saveFile, &SaveFile::saved, this, [this] {
            if (m_main) {
                m_main->configurationSaved();
                m_main->saveWindowGone();
            }
            // The flag is cleared on every save, and the station hears of it only when it asked
            // for the save.
            if (std::exchange(m_saveForStation, false) && m_station)
                m_station->configurationSaved();
        });
        connect(m_saveFile, &SaveFile::cancelled, this, [this] {
            // Closed with no main window behind it (never the case from the File menu).
            endIfMainNotShowing();
            if (m_main)
                m_main->saveWindowGone();
            if (std::exchange(m_saveForStation, false) && m_station)
                m_station->saveCancelled();
        });
    }
    return m_saveFile;
}

Configuration* Program::configuration()
{
    if (!m_configuration) {
        m_configuration = new Configuration;
        connect(m_configuration, &Configuration::closed, this, &Program::reportClosed);
    }
    return m_configuration;
}

Help_form* Program::helpForm()
{
    if (!m_help)
        m_help = new Help_form;
    return m_help;
}

Main_form* Program::mainForm()
{
    if (!m_main) {
        // The port service is dereferenced, so it has to be set before the main window is made.
        m_main = new Main_form(m_files, *m_services.port, m_services.timeoutMs);
        // The port chosen in the port window wins; without that window the services' port is used.
        const QString port = m_commPort ? m_commPort->chosenPort() : m_services.commPort;
        m_main->setCommPort(port, portDevice(port));
        m_main->setPortNumberOf([this](const QString& device) {
            // Searches ports 1 to PortMap::MaxPort for the device and gives 0 when none matches or
            // there is no portDevice service.
            for (int n = 1; m_services.portDevice && n <= PortMap::MaxPort; ++n)
                if (m_services.portDevice(n) == device)
                    return n;
            return 0;
        });
        connect(m_main, &Main_form::portWindowRequested, this, &Program::showPortWindow);
        connect(m_main, &Main_form::loadRequested, this, &Program::showOpenFile);
        connect(m_main, &Main_form::saveRequested, this, &Program::showSaveFile);
        connect(m_main, &Main_form::helpRequested, this, &Program::showHelp);
        connect(m_main, &Main_form::guideRequested, this, &Program::showGuide);
        connect(m_main, &Main_form::aboutRequested, this, &Program::showAbout);
        connect(m_main, &Main_form::previewRequested, this, [this] { bringForward(screenPreview()); });
        connect(m_main, &Main_form::shownStringChanged, this, [this] {
            if (m_preview)
                m_preview->showConfiguration(m_main->config(), m_main->editor().CurrentString);
        });
        connect(m_main, &Main_form::reportRequested, this, &Program::showReport);
        connect(m_main, &Main_form::productionStationRequested, this, &Program::showProductionStation);
        // While the production window's station runs, the ports it holds are its own.
        m_main->device().setPortGuard(
            [this](int commPort) { return m_station ? m_station->holder(commPort) : QString(); });
        connect(m_main, &Main_form::closing, this, &Program::mainFormClosing);
        // A New that runs while the save window is open leaves that window in front.
        connect(m_main, &Main_form::formLoaded, this, [this] {
            if (m_saveFile && m_saveFile->isVisible())
                m_saveFile->activateWindow();
        });
        // Form_Load() runs after every connection, so formLoaded reaches the lambda above.
        m_main->Form_Load();
    }
    return m_main;
}

bool Program::mainFormShowing() const
{
    return m_main && m_main->isVisible();
}

void Program::endIfMainNotShowing()
{
    // With the main window showing, nothing happens; without a main window, nothing happens
    // either.
    if (mainFormShowing())
        return;
    if (m_main)
        m_main->close();
}

void Program::mainFormClosing()
{
    // The help window and the station are not in the list and stay; the others are hidden and
    // deleted later.
    for (QWidget* w :
        std::initializer_list<QWidget*> { m_openFile, m_saveFile, m_configuration, m_guide, m_commPort, m_preview }) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
}

void Program::reportClosed()
{
    // The file window is deleted only if hidden, and a hidden main window is closed.
    if (m_openFile && !m_openFile->isVisible())
        m_openFile->deleteLater();
    if (m_main && !m_main->isVisible())
        m_main->close();
}

ProductionStation* Program::productionStation()
{
    if (!m_station) {
        StationSetup::Sources sources;
        // Each source is a lambda read when the set-up asks, so it follows the current file, edits
        // and ports.
        sources.currentFile = [this] { return m_files.ConfigFilePath; };
        sources.hasUnsavedEdits = [this] { return m_main && m_main->isModified(); };
        sources.ports = [this] {
            QList<CableList::Port> ports;
            // Ports 1 to 16 are checked, and only those with a device become cables.
            for (int n = 1; n <= 16; ++n) {
                const QString device = m_services.portDevice ? m_services.portDevice(n) : QString();
                if (!device.isEmpty())
                    ports.append({ n, device, serialSocketName(device) });
            }
            return ports;
        };
        sources.rescanPorts = m_services.refreshPorts;
        m_station = new ProductionStation(std::move(sources), m_services.timeoutMs);
        connect(m_station, &ProductionStation::mainWindowRequested, this, [this] {
            Main_form* main = mainForm();
            if (!main->isVisible())
                placeOnScreen(main, m_station);
            bringForward(main);
        });
        connect(m_station, &ProductionStation::saveRequested, this, [this] {
            // Set before the save starts; the saved and cancelled handlers clear it and tell the
            // station.
            m_saveForStation = true;
            // With a main window its own save path runs; without one the save window opens
            // directly.
            if (m_main)
                m_main->Save_click();
            else
                showSaveFile();
        });
    }
    return m_station;
}

ProductionStation* Program::productionStationIfLoaded() const
{
    return m_station.data();
}

void Program::showProductionStation()
{
    // Placed beside the main window only when first made.
    const bool first = !m_station;
    ProductionStation* station = productionStation();
    if (first && m_main)
        placeOnScreen(station, m_main);
    // The set-up is refreshed only while idle and hidden, so a set-up in view is not changed under
    // the operator.
    if (!station->isRunning() && !station->isVisible())
        station->setup()->refresh();
    bringForward(station);
}

ScreenPreview* Program::screenPreview()
{
    if (!m_preview) {
        m_preview = new ScreenPreview;
        if (m_main) {
            // A new preview shows the main window's configuration and current string at once.
            m_preview->showConfiguration(m_main->config(), m_main->editor().CurrentString);
            // Beside the main window, so that the string and its picture are seen together.
            placeBeside(m_preview, m_main);
        }
    }
    return m_preview;
}

ScreenPreview* Program::screenPreviewIfLoaded() const
{
    return m_preview.data();
}

// These getters return null when the window was never made or has been deleted, and never create
// one.
Main_form* Program::mainFormIfLoaded() const
{
    return m_main.data();
}
OpenFile* Program::openFileIfLoaded() const
{
    return m_openFile.data();
}
SaveFile* Program::saveFileIfLoaded() const
{
    return m_saveFile.data();
}
Configuration* Program::configurationIfLoaded() const
{
    return m_configuration.data();
}
UserGuide* Program::userGuideIfLoaded() const
{
    return m_guide.data();
}
Help_form* Program::helpFormIfLoaded() const
{
    return m_help.data();
}
CommPortNum* Program::commPortNumIfLoaded() const
{
    return m_commPort.data();
}
