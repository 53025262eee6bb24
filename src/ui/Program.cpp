#include "Program.h"

#include "CommPortNum.h"
#include "Configuration.h"
#include "Help_form.h"
#include "Main_form.h"
#include "OpenFile.h"
#include "SaveFile.h"

#include <QEvent>
#include <QTimer>
#include <utility>

// The pictures live in a static library, whose resources the linker would drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

Program::Program(Services services)
    : m_services(std::move(services))
{
    initResources();
}

Program::~Program()
{
    for (QWidget* w :
        std::initializer_list<QWidget*> { m_main, m_openFile, m_saveFile, m_configuration, m_help, m_commPort })
        delete w;
}

void Program::start(const QString& configFile)
{
    m_startFile = configFile;
    CommPortNum* w = commPortNum();
    w->show();
}

void Program::portChosen()
{
    if (!m_startFile.isEmpty()) {
        const QString file = std::exchange(m_startFile, QString());
        // Opened as a pick in the file window opens a saved configuration.
        Main_form* main = mainForm();
        if (main->load_file(file)) {
            main->show();
            main->raise();
            main->activateWindow();
            return;
        }
        // After the load's message the start goes on as without a file: the file window,
        // with no main window behind it, so that its Cancel still ends the program.
        OpenFile* open = openFile();
        open->getFileList();
        open->show();
        main->hide();
        return;
    }
    OpenFile* open = openFile();
    open->getFileList();
    open->show();
}

CommPortNum* Program::commPortNum()
{
    if (!m_commPort) {
        m_commPort = new CommPortNum(*this);
        m_commPort->Form_Load();
    }
    return m_commPort;
}

OpenFile* Program::openFile()
{
    if (!m_openFile)
        m_openFile = new OpenFile(*this);
    return m_openFile;
}

SaveFile* Program::saveFile()
{
    if (!m_saveFile) {
        m_saveFile = new SaveFile(*this);
        m_saveFile->installEventFilter(this);
        connect(m_saveFile, &QObject::destroyed, this, [this] { saveFileGone(); });
    }
    return m_saveFile;
}

Configuration* Program::configuration()
{
    if (!m_configuration)
        m_configuration = new Configuration(*this);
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
        m_main = new Main_form(*this, *m_services.port, m_services.timeoutMs);
        m_main->CommPort = m_commPort ? m_commPort->chosenPort() : m_services.commPort;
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
    if (mainFormShowing())
        return;
    if (m_main)
        m_main->close();
}

void Program::mainFormClosing()
{
    // A New or Quit that waits for the save window ends with the program: its step
    // would reload the window and talk to the device while everything closes.
    m_afterSave = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*> { m_openFile, m_saveFile, m_configuration, m_commPort }) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
}

void Program::whenSaveFileGone(std::function<void()> then)
{
    m_afterSave = std::move(then);
    if (!m_saveFile || !m_saveFile->isVisible())
        QTimer::singleShot(0, this, [this] { saveFileGone(); });
}

void Program::saveFileGone()
{
    if (!m_afterSave)
        return;
    auto then = std::move(m_afterSave);
    m_afterSave = nullptr;
    then();
}

bool Program::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_saveFile && event->type() == QEvent::Hide && !m_saveFile->isVisible())
        QTimer::singleShot(0, this, [this] { saveFileGone(); });
    return QObject::eventFilter(watched, event);
}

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
Help_form* Program::helpFormIfLoaded() const
{
    return m_help.data();
}
CommPortNum* Program::commPortNumIfLoaded() const
{
    return m_commPort.data();
}
