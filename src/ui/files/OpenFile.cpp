/*
 * A window that lists the saved configurations beneath two fixed entries, a prompt and a
 * create-new entry, and reports the user's pick by signal. getFileList() fills the list and
 * records the folder. PatternSelector_Click() turns an activated entry into
 * newConfigurationChosen() or configurationChosen() with the full path, then hides the window and
 * puts the list back on the prompt. Closing deletes the window and emits closed().
 */
#include "OpenFile.h"
#include "ui_OpenFile.h"

#include "ui/common/ScreenReaderNames.h"
#include "ui/common/WindowLook.h"

#include "ui/common/ChooserList.h"

#include "config/ConfigFile.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QDir>

namespace {
const QString SelectEntry = QStringLiteral("Select Config File");
const QString CreateEntry = QStringLiteral("** Create new config file **");
} // namespace

OpenFile::OpenFile()
    : QWidget(nullptr)
    , ui(new Ui::OpenFile)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    nameByLabel(ui->Label1, ui->PatternSelector);
    // Wheel and keys only browse; an entry is taken by a click on the open list or by Enter, both
    // through activated().
    ChooserList::install(ui->PatternSelector);
    connect(ui->PatternSelector, &QComboBox::activated, this, &OpenFile::PatternSelector_Click);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QWidget::close);
    // Escape closes the window as Cancel does, as it closes the save window.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    getFileList();
}

OpenFile::~OpenFile()
{
    delete ui;
}

void OpenFile::getFileList()
{
    ui->PatternSelector->clear();
    ui->PatternSelector->addItem(SelectEntry);
    ui->PatternSelector->addItem(CreateEntry);
    // The folder is read again and created if absent on each fill, so the listed names and the
    // paths built from m_folder agree.
    m_folder = ConfigFile::ConfigFolder();
    QDir().mkpath(m_folder);
    ui->PatternSelector->addItems(ConfigFile::configNames(m_folder));
    ui->PatternSelector->setCurrentIndex(0);
}

void OpenFile::PatternSelector_Click(int index)
{
    const QString picked = ui->PatternSelector->itemText(index);
    // Index 0, or the prompt's text, chooses nothing; the list goes back to the prompt and the
    // window stays.
    if (index <= 0 || picked == SelectEntry) {
        ui->PatternSelector->setCurrentIndex(0);
        return;
    }
    // Index and text must both match, so a saved name at index 2 or later always opens a file.
    if (index == 1 && picked == CreateEntry)
        Q_EMIT newConfigurationChosen();
    else
        Q_EMIT configurationChosen(m_folder + picked + ConfigFile::Extension);
    // Hidden, not closed: the window is not deleted, emits no closed(), and can be shown again.
    hide();
    ui->PatternSelector->setCurrentIndex(0);
}

void OpenFile::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts at the list, not at Cancel, where Space would close the window.
    ui->PatternSelector->setFocus(Qt::OtherFocusReason);
}

void OpenFile::closeEvent(QCloseEvent* event)
{
    event->accept();
    Q_EMIT closed();
}
