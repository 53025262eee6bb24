/*
 * A window for saving the current configuration, either over a listed file or under a typed new
 * name. The configuration comes from the source set by setSource(), asked only when a write
 * happens; after a successful write the file state is pointed at the new path. finish() reports
 * saved() or cancelled() and sets m_reported. closeEvent() sends cancelled() only while nothing
 * has been reported yet, and showEvent() clears the flag for the next showing, so each showing
 * reports once.
 */
#include "SaveFile.h"
#include "ui_SaveFile.h"

#include "ui/common/ScreenReaderNames.h"
#include "ui/common/WindowLook.h"

#include "ui/common/ChooserList.h"
#include "FileMessages.h"

#include "ui/common/MessageBox.h"
#include "config/ConfigFile.h"
#include "config/FileState.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QShortcut>
#include <utility>

namespace {
const QString SelectEntry = QStringLiteral("** Select Config File **");
const QString Title = QStringLiteral("Save File");

// No is the default, so Enter on the question does not overwrite.
MessageBox::Answer askOverwrite(const QString& name)
{
    return MessageBox::show(QStringLiteral("Do you wish to overwrite the existing file '") + name + QLatin1Char('\''),
        Title, MessageBox::Buttons::YesNoCancel, MessageBox::Answer::No);
}
} // namespace

SaveFile::SaveFile(FileState& files)
    : QWidget(nullptr)
    , m_files(files)
    , ui(new Ui::SaveFile)
{
    ui->setupUi(this);
    // Escape closes the window, as Cancel or the close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    nameByLabel(ui->Label1, ui->PatternSelector);
    nameByLabel(ui->Label3, ui->ModelToSave);
    ChooserList::install(ui->PatternSelector);
    connect(ui->PatternSelector, &QComboBox::activated, this, &SaveFile::PatternSelector_Click);
    connect(ui->SaveNew, &QPushButton::clicked, this, &SaveFile::SaveNew_Click);
    // Enter in the name box saves just as the Save button does.
    connect(ui->ModelToSave, &QLineEdit::returnPressed, this, &SaveFile::SaveNew_Click);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QWidget::close);
    getFileList();
}

SaveFile::~SaveFile()
{
    delete ui;
}

void SaveFile::getFileList()
{
    ui->PatternSelector->clear();
    ui->PatternSelector->addItem(SelectEntry);
    m_folder = ConfigFile::ConfigFolder();
    QDir().mkpath(m_folder);
    ui->PatternSelector->addItems(ConfigFile::configNames(m_folder));
    ui->PatternSelector->setCurrentIndex(openFileEntry());
    ui->ModelToSave->clear();
}

int SaveFile::openFileEntry() const
{
    // Saving the open file again is the commonest save: its name is chosen already, and a
    // pick of it (a click, or Enter on the list) asks the overwrite question at once.
    const QFileInfo open(m_files.ConfigFilePath);
    // Returns 0, the prompt, when no file is open, the name lacks the extension, or the file lies
    // in another folder. Folders are compared by canonical path, so a link or a relative form of
    // the same folder still matches.
    if (m_files.ConfigFilePath.isEmpty() || !open.fileName().endsWith(ConfigFile::Extension)
        || QFileInfo(open.absolutePath()).canonicalFilePath() != QFileInfo(m_folder).canonicalFilePath())
        return 0;
    // The list shows bare names, so the extension is cut off before the search, which skips the
    // prompt at 0.
    const QString name = open.fileName().chopped(ConfigFile::Extension.size());
    for (int i = 1; i < ui->PatternSelector->count(); ++i)
        if (ui->PatternSelector->itemText(i) == name)
            return i;
    return 0;
}

void SaveFile::resetChoice()
{
    ui->PatternSelector->setCurrentIndex(0);
    ui->ModelToSave->clear();
}

bool SaveFile::saveAs(const QString& name)
{
    // Without a source, nothing is written and false comes back with no message.
    if (!m_source)
        return false;
    const QString path = m_folder + name + ConfigFile::Extension;
    // The wait cursor is restored before any failure box, so the box does not show it.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto error = ConfigFile::save(path, m_source());
    QGuiApplication::restoreOverrideCursor();
    if (error) {
        FileMessages::showSaveFailure(*error, Title);
        return false;
    }
    // The file state is pointed at the path only after a successful write; callers then report
    // m_files.ConfigFilePath.
    m_files.belongsTo(path);
    return true;
}

void SaveFile::finish(const QString& savedPath, bool closeWindow)
{
    // Set before close(), so that closeEvent() finds the showing reported and sends no second,
    // cancelled, signal.
    m_reported = true;
    if (closeWindow)
        close();
    else
        hide();
    if (savedPath.isEmpty())
        Q_EMIT cancelled();
    else
        Q_EMIT saved(savedPath);
}

void SaveFile::PatternSelector_Click(int index)
{
    // Index 0 is the prompt. A listed name whose file has gone since the list was filled asks
    // nothing and saves nothing.
    if (index > 0) {
        const QString name = ui->PatternSelector->itemText(index);
        if (QFileInfo::exists(m_folder + name + ConfigFile::Extension)) {
            // Yes saves and reports the path; a failed save leaves the window open after its
            // message. Cancel hides the window and reports cancelled(). No only returns to the
            // list, and the window stays.
            switch (askOverwrite(name)) {
            case MessageBox::Answer::Yes:
                if (saveAs(name))
                    finish(m_files.ConfigFilePath, false);
                break;
            case MessageBox::Answer::Cancel:
                finish(QString(), false);
                break;
            default:
                break;
            }
        }
    }
    // Every pick ends with the prompt chosen and the name box emptied.
    resetChoice();
}

void SaveFile::SaveNew_Click()
{
    const QString name = ConfigFile::typedName(ui->ModelToSave->text());
    if (name.isEmpty()) {
        MessageBox::show(QStringLiteral("Please enter a Pattern Configuration name"));
        return;
    }
    // A non-empty reason means the name cannot be used; the reason is shown after the name.
    if (const QString problem = ConfigFile::nameProblem(name); !problem.isEmpty()) {
        MessageBox::show(QStringLiteral("The name '%1' cannot be used. %2").arg(name, problem), Title);
        return;
    }
    bool savedNow = false;
    // For an existing file, No or Cancel writes nothing, yet the window still closes and reports
    // cancelled(), unlike a pick from the list, where No keeps it open.
    if (QFileInfo::exists(m_folder + name + ConfigFile::Extension)) {
        savedNow = askOverwrite(name) == MessageBox::Answer::Yes;
        if (savedNow && !saveAs(name))
            return; // the name stays so that the user can try again
    } else if (!saveAs(name)) {
        return;
    } else {
        savedNow = true;
    }
    resetChoice();
    // This path closes rather than hides, so the window is deleted.
    finish(savedNow ? m_files.ConfigFilePath : QString(), true);
}

void SaveFile::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closed by Cancel, Escape or the close box: gone without a save. The window hides
    // first, so that whatever waited for it finds it gone.
    hide();
    // exchange() reads and sets the flag in one step. A close after finish() finds it true and
    // stays silent; any other close finds it false and sends cancelled().
    if (!std::exchange(m_reported, true))
        Q_EMIT cancelled();
}

void SaveFile::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing starts unreported, so that its own ending is sent.
    m_reported = false;
    // Most saves are under a new name: the user can type it straight away.
    ui->ModelToSave->setFocus();
}
