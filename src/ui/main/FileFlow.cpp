#include "FileFlow.h"

#include "EditHistory.h"
#include "ui/files/FileMessages.h"
#include "ui/common/MessageBox.h"
#include "config/ConfigFile.h"
#include "config/FileState.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace {
const QString QuitQuestion = QStringLiteral("Do you wish to save your current configuration before quitting?");
const QString SaveQuestion = QStringLiteral("Do you wish to save your current configuration?");
const QString SaveQuestionTitle = QStringLiteral("New File");
} // namespace

FileFlow::FileFlow(FileState& files, EditHistory& history, Window window, QObject* parent)
    : QObject(parent)
    , m_files(files)
    , m_history(history)
    , m_window(std::move(window))
{
}

const QString& FileFlow::productName()
{
    static const QString name = QStringLiteral("TQ-480-VNX");
    return name;
}

bool FileFlow::load(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name == QLatin1String("*.ovl")) {
        m_files.FileName = name;
        return false;
    }
    const ConfigFile::LoadResult result = ConfigFile::load(path);
    using Status = ConfigFile::LoadResult::Status;
    switch (result.status) {
    case Status::Ok:
        break;
    case Status::Missing:
        MessageBox::showDetailed(QStringLiteral("file does not exists"), FileMessages::fileDetails(path));
        m_files.FileName.clear();
        return false;
    case Status::Unreadable:
        MessageBox::showDetailed(QStringLiteral("The file '%1' could not be read.").arg(name),
            FileMessages::fileDetails(path) + QStringLiteral("\nReason: ") + result.reason);
        return false;
    case Status::NotConfiguration:
        MessageBox::showDetailed(
            QStringLiteral("This file is not a proper TQ-480-VNX Configuration file"), FileMessages::fileDetails(path));
        return false;
    case Status::Damaged:
        MessageBox::showDetailed(QStringLiteral("The configuration file '%1' is damaged at line %2: %3.\n\n"
                                                "Nothing was loaded; the configuration you were editing is unchanged.")
                                     .arg(name)
                                     .arg(result.damage.line)
                                     .arg(result.damage.what),
            FileMessages::fileDetails(path));
        return false;
    }
    m_files.belongsTo(path);
    showFile();
    if (result.laterVersion)
        MessageBox::show(
            QStringLiteral("This TQ-480-VNX Configuration file may not be compatible with this software version"));
    m_window.replaceConfiguration(result.config);
    m_history.markUnchanged();
    return true;
}

void FileFlow::showFile()
{
    if (m_window.showReadOnly)
        m_window.showReadOnly(ConfigFile::isReadOnly(m_files.ConfigFilePath));
    m_window.setCaption(m_files.FileName);
}

void FileFlow::saved()
{
    showFile();
    m_history.markUnchanged();
}

void FileFlow::saveBeforeUpload(const DeviceConfig& config)
{
    const QString path = m_files.ConfigFilePath;
    if (path.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto error = ConfigFile::save(path, config);
    QGuiApplication::restoreOverrideCursor();
    if (error) {
        // The unit still gets what the window shows; the caption keeps its mark, since
        // the file does not hold it.
        FileMessages::showSaveFailure(
            *error, productName(), QStringLiteral("The upload goes ahead with the configuration in the window."));
        return;
    }
    m_files.belongsTo(path);
    showFile();
    m_history.setUnchanged(config);
}

void FileFlow::toolbarButton(const QString& key)
{
    if (key == QLatin1String("NewFile"))
        newFile();
    else if (key == QLatin1String("OpenFile"))
        loadFile();
    else if (key == QLatin1String("SaveFile"))
        saveFile();
}

void FileFlow::loadFile()
{
    // A load replaces the configuration: edits not yet in a file are offered a save first.
    if (!m_history.isModified()) {
        Q_EMIT loadRequested();
        return;
    }
    askToSaveThen(SaveQuestion, [this] { Q_EMIT loadRequested(); });
}

void FileFlow::saveFile()
{
    Q_EMIT saveRequested();
}

void FileFlow::askToSaveThen(const QString& question, std::function<void()> then, bool quits)
{
    const auto answer = MessageBox::show(question, SaveQuestionTitle, MessageBox::Buttons::YesNoCancel);
    if (answer == MessageBox::Answer::Cancel)
        return;
    if (answer == MessageBox::Answer::No) {
        then();
        return;
    }
    saveThen(std::move(then), quits);
}

void FileFlow::saveThen(std::function<void()> then, bool quits)
{
    // A second New or Quit while the first one's save window is open brings that window
    // forward. What follows the save stays the first one's, unless the user now asked to
    // quit: that is what they want last. The save writes what the window holds when the
    // name is confirmed; nothing is reset before that.
    if (m_afterSave) {
        if (quits)
            m_afterSave = std::move(then);
        saveFile();
        return;
    }
    m_afterSave = std::move(then);
    saveFile();
}

void FileFlow::saveWindowGone()
{
    if (!m_afterSave)
        return;
    auto then = std::exchange(m_afterSave, nullptr);
    then();
}

void FileFlow::newFile()
{
    askToSaveThen(SaveQuestion, [this] { startNew(); });
}

bool FileFlow::belongsToFile() const
{
    return !m_files.ConfigFilePath.isEmpty();
}

void FileFlow::startNew()
{
    // A new configuration belongs to no file yet.
    m_files.ConfigFilePath.clear();
    m_window.startNew();
}

bool FileFlow::confirmQuitDuringUpload()
{
    if (!m_window.uploading())
        return true;
    return MessageBox::show(QStringLiteral("An upload to the TQ-480-VNX is running. Quitting now stops it and leaves "
                                           "the unit half-programmed.\n\nQuit anyway?"),
               productName(), MessageBox::Buttons::YesNo, MessageBox::Answer::No)
        == MessageBox::Answer::Yes;
}

void FileFlow::quit()
{
    if (m_window.uploading()) {
        // Yes ends the upload with the program; No leaves both running. Edits that are
        // in no file are still offered a save before the program goes.
        if (!confirmQuitDuringUpload())
            return;
        if (!m_history.isModified()) {
            closeWithoutAsking();
            return;
        }
    }
    askToSaveThen(
        QuitQuestion, [this] { closeWithoutAsking(); }, true);
}

void FileFlow::closeWithoutAsking()
{
    m_closeConfirmed = true;
    m_window.close();
}

bool FileFlow::mayClose(bool visible)
{
    if (!m_closeConfirmed && visible && m_window.uploading()) {
        if (!confirmQuitDuringUpload())
            return false;
        // Edits that are in no file are still offered a save; the upload runs on until
        // the window really closes.
        if (!m_history.isModified())
            m_closeConfirmed = true;
    }
    if (!m_closeConfirmed && visible) {
        // The close box asks what Quit asks, so that no edits are lost by accident.
        const auto answer = MessageBox::show(QuitQuestion, SaveQuestionTitle, MessageBox::Buttons::YesNoCancel);
        if (answer != MessageBox::Answer::No) {
            if (answer == MessageBox::Answer::Yes)
                saveThen([this] { closeWithoutAsking(); }, true);
            return false;
        }
        m_closeConfirmed = true;
    }
    // A New or Quit that waits for the save window ends with the program: its step
    // would reload the window and talk to the device while everything closes.
    m_afterSave = nullptr;
    return true;
}

QString FileFlow::droppedConfigFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    return path.endsWith(ConfigFile::Extension) ? path : QString();
}

void FileFlow::dropped(const QString& path)
{
    // The question and the load come after the drop has finished: a message box inside
    // the drop would hold the file manager's drag until it is answered.
    QTimer::singleShot(0, this, [this, path] {
        const auto open = [this, path] {
            if (load(path))
                m_window.bringForward();
        };
        // As File > Load: only edits not yet in a file are offered a save.
        if (m_history.isModified())
            askToSaveThen(SaveQuestion, open);
        else
            open();
    });
}
