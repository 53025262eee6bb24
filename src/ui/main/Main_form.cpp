#include "Main_form.h"
#include "ui_Main_form.h"

#include "ui/common/ScreenReaderNames.h"
#include "ui/common/WindowLook.h"

#include "EditHistory.h"
#include "FileFlow.h"
#include "FocusFrame.h"
#include "ui/common/MessageBox.h"
#include "config/ConfigFile.h"
#include "editor/ByteRules.h"
#include "editor/CommandCatalogue.h"
#include "editor/SerialStringRules.h"
#include "model/ConfigurationReport.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QStatusBar>
#include <QUndoStack>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <utility>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>

namespace {
const QString VersionText = QStringLiteral("2.1");
const QString CaptionSeparator = QStringLiteral("  -  ");
const QString ReadOnlyMark = QStringLiteral("(read-only)");
const QSize MinimumWindow(240, 200);
// Digits typed into one delay box one after another make one step of the history.
constexpr int DelayStep = 1;

} // namespace

Main_form::Main_form(FileState& files, SerialControl& port, int timeoutMs)
    : QMainWindow(nullptr)
    , ui(new Ui::Main_form)
{
    ui->setupUi(this);
    // The client area keeps its fixed places; on a screen too small for it (large
    // scaling) the window scrolls it instead of cutting it off.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    // Only the controls inside take the focus; the frame around them is no stop of Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setWidget(ui->ClientArea);
    setCentralWidget(scroll);
    m_scroll = scroll;
    m_history = new EditHistory(m_config, this);
    m_history->setShow([this](int currentString) { showHistoryState(currentString); });
    m_fileFlow = new FileFlow(files, *m_history,
        { [this](const QString& name) { setCaption(name); }, [this] { return m_device->isUploading(); },
            [this](const DeviceConfig& loaded) { applyLoadedConfig(loaded); }, [this] { Form_Load(); },
            [this] { close(); },
            [this] {
                raise();
                activateWindow();
            },
            [this](bool readOnly) { showReadOnly(readOnly); } },
        this);
    connect(m_fileFlow, &FileFlow::loadRequested, this, &Main_form::loadRequested);
    connect(m_fileFlow, &FileFlow::saveRequested, this, &Main_form::saveRequested);
    connect(m_history, &EditHistory::modifiedChanged, this, [this](bool modified) {
        setWindowModified(modified);
        Q_EMIT modifiedChanged(modified);
    });
    addMenus();
    addStatusLine();
    // The window is the client area with the menu bar above it and the status line below.
    setMaximumSize(ui->ClientArea->width(),
        ui->ClientArea->height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    setMinimumSize(MinimumWindow);
    fitToScreen();
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Background);
    showSharpPicture(ui->OVLLogo, QStringLiteral(":/pictures/logo.svg"));

    QPalette grey = ui->ClientArea->palette();
    grey.setColor(QPalette::Window, QColor(224, 224, 224));
    ui->ClientArea->setPalette(grey);
    ui->ClientArea->setAutoFillBackground(true);

    m_toolbar = new QToolBar(ui->ClientArea);
    m_toolbar->setObjectName(QStringLiteral("FileToolbar"));
    m_toolbar->setGeometry(0, 0, 623, 24);
    m_toolbar->setIconSize(QSize(16, 16));
    const struct {
        const char* key;
        const char* tip;
        const char* icon;
    } buttons[] = { { "NewFile", "New File", ":/icons/new.svg" }, { "OpenFile", "Open File", ":/icons/open.svg" },
        { "SaveFile", "Save File", ":/icons/save.svg" } };
    for (const auto& b : buttons) {
        QAction* a = m_toolbar->addAction(QIcon(QString::fromLatin1(b.icon)), QString::fromLatin1(b.tip));
        a->setObjectName(QString::fromLatin1(b.key));
        a->setToolTip(QString::fromLatin1(b.tip));
    }
    connect(
        m_toolbar, &QToolBar::actionTriggered, this, [this](QAction* a) { FileToolbar_ButtonClick(a->objectName()); });
    connect(ui->New, &QAction::triggered, this, &Main_form::New_Click);
    connect(ui->Load, &QAction::triggered, this, &Main_form::Load_Click);
    connect(ui->Save, &QAction::triggered, this, &Main_form::Save_click);
    connect(ui->Quit, &QAction::triggered, this, &Main_form::Quit_Click);
    connect(ui->Content, &QAction::triggered, this, &Main_form::Content_Click);
    connect(ui->ScreenPreviewAction, &QAction::triggered, this, &Main_form::previewRequested);

    m_ccAltGroup = new QButtonGroup(this);
    m_ccAltGroup->addButton(ui->OptionCcAlt_0, 0);
    m_ccAltGroup->addButton(ui->OptionCcAlt_1, 1);
    m_ccAltGroup->addButton(ui->OptionCcAlt_2, 2);
    m_device = new DeviceControls(port, timeoutMs, m_config,
        { ui->UploadButton, ui->FactoryDefButton, ui->ProgressBar, ui->PercentLabel, ui->PercentageLabel, m_ccAltGroup },
        this);
    m_device->setSaveBeforeUpload([this](const DeviceConfig& sent) { m_fileFlow->saveBeforeUpload(sent); });
    // The channel the device reports for a new configuration is part of it, not an edit.
    connect(m_device, &DeviceControls::channelShown, this,
        [this](int index) { m_history->setUnchangedChannel(quint8(index)); });
    // On a screen too small for the whole window the progress display is scrolled into
    // view when it appears, or the upload would run out of sight.
    connect(m_device, &DeviceControls::uploadShown, this, [this] {
        m_scroll->ensureWidgetVisible(ui->PercentLabel, 0, 0);
        m_scroll->ensureWidgetVisible(ui->ProgressBar, 0, 0);
    });
    connect(m_ccAltGroup, &QButtonGroup::idClicked, this, &Main_form::OptionCcAlt_Click);
    connect(ui->FactoryDefButton, &QPushButton::clicked, this, &Main_form::FactoryDefButton_Click);
    connect(ui->UploadButton, &QPushButton::clicked, this, &Main_form::UploadButton_Click);
    connect(ui->ShowConfig, &QPushButton::clicked, this, &Main_form::ShowConfig_Click);

    for (QPushButton* b : { ui->FactoryDefButton, ui->InsertCommand, ui->HexButton })
        fitButtonText(b);
    ui->ShowConfig->setStyleSheet(buttonPictureStyle(QStringLiteral(":/pictures/button_config.svg")));

    // A check box is named by the label to its left; a click on the label ticks it too.
    for (QLabel* label : { ui->Label3, ui->Label7, ui->Label8, ui->Label9 })
        label->installEventFilter(this);

    // The picture buttons and the check boxes draw no focus of their own, and what the
    // style draws on the others is faint: every control gets the same plain frame.
    m_focusFrame = new FocusFrame(ui->Frame1);
    for (QWidget* w : std::initializer_list<QWidget*> {
             ui->ShowConfig, ui->UploadButton, ui->ShowOnPower, ui->ShowOnUpload, ui->CcOnPower, ui->CcOnUpload })
        m_focusFrame->watch(w);
    auto* clientFrame = new FocusFrame(ui->ClientArea);
    clientFrame->setObjectName(QStringLiteral("ClientFocusFrame"));
    for (QWidget* w : ui->ClientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->focusPolicy() & Qt::TabFocus)
            clientFrame->watch(w);

    m_editor = new StringEditor(ui, m_config, this);
    connect(m_editor, &StringEditor::edited, this, [this] {
        if (!m_editor->isTyping()) {
            userChanged();
            return;
        }
        m_history->recordTyped(m_editor->CurrentString);
        m_history->updateModified();
    });
    connect(m_editor, &StringEditor::typingInterrupted, m_history, &EditHistory::endMergeRun);
    connect(m_editor, &StringEditor::delayEdited, this, [this] { userChanged(DelayStep); });
    // A delay committed (Enter, or the box left) ends its run of digits: the next edit
    // of the same delay is a step of its own.
    connect(ui->WaitTime, &QLineEdit::editingFinished, m_history, &EditHistory::endMergeRun);
    connect(m_device, &DeviceControls::channelShown, m_history, &EditHistory::acceptChannel);
    connect(m_device, &DeviceControls::reported, this, [this](const QString& text) { setStatus(m_unitStatus, text); });
    connect(m_device, &DeviceControls::uploadProgressed, this, &Main_form::showUploadProgress);
    // Undo, redo, copy and paste reach the edit history and the whole string from the
    // text boxes too, instead of the boxes' own (which the Serial String box has not).
    for (QWidget* box : std::initializer_list<QWidget*> { ui->SerOutText, ui->WaitTime, ui->Parameter, ui->HexText })
        box->installEventFilter(this);
    ui->SerOutText->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->SerOutText, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addActions({ findChild<QAction*>(QStringLiteral("Undo")), findChild<QAction*>(QStringLiteral("Redo")) });
        menu->addSeparator();
        menu->addActions({ m_copy, m_paste });
        menu->popup(ui->SerOutText->mapToGlobal(at));
    });
    connect(m_editor, &StringEditor::edited, this, &Main_form::shownStringChanged);
    connect(m_editor, &StringEditor::delayEdited, this, &Main_form::shownStringChanged);

    const auto bindFlag = [this](QCheckBox* box, quint8 DeviceConfig::*flag) {
        // The device and the files count 0 clear, 1 ticked, 2 greyed; Qt has ticked as 2.
        connect(box, &QCheckBox::stateChanged, this, [this, flag](int state) {
            m_config.*flag = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
            userChanged();
        });
    };
    bindFlag(ui->ShowOnPower, &DeviceConfig::ShowOnPower);
    bindFlag(ui->ShowOnUpload, &DeviceConfig::ShowOnUpload);
    bindFlag(ui->CcOnPower, &DeviceConfig::CcOnPower);
    bindFlag(ui->CcOnUpload, &DeviceConfig::CcOnUpload);
    for (QCheckBox* box : { ui->ShowOnPower, ui->ShowOnUpload, ui->CcOnPower, ui->CcOnUpload }) {
        // A greyed state read from a file stays until the user clicks; clicks then go
        // between ticked and clear only.
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
    }

    ResetStoredStrings(m_config);

    // A configuration file dropped anywhere on the window opens; the text boxes would
    // otherwise take the drop and insert the file's path as text.
    setAcceptDrops(true);
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setAcceptDrops(false);

    nameByLabel(ui->KeypadButtonsLabel, ui->StoredStringCombo);
    nameByLabel(ui->Label1, ui->WaitTime, QStringLiteral("Seconds before the next string is shown"));
    nameByLabel(ui->SerialOutputLabel, ui->SerOutText,
        QStringLiteral("The current string. Typing adds at the end, Backspace removes the last entry, "
                       "Enter adds a carriage return"));
    nameByLabel(ui->CommandChoiceLabel, ui->Commands);
    nameByLabel(ui->ParameterLabel, ui->Parameter);
    nameByLabel(ui->Label5, ui->HexText, QStringLiteral("Two hexadecimal digits, 00 to FF"));
    const QString channel = QStringLiteral("Alternate caption channel");
    nameByLabel(ui->Label11, ui->OptionCcAlt_0, channel);
    nameByLabel(ui->Label12, ui->OptionCcAlt_1, channel);
    nameByLabel(ui->Label13, ui->OptionCcAlt_2, channel);
    nameByLabel(ui->Label3, ui->ShowOnPower);
    nameByLabel(ui->Label7, ui->ShowOnUpload);
    nameByLabel(ui->Label8, ui->CcOnPower);
    nameByLabel(ui->Label9, ui->CcOnUpload);
    ui->FactoryDefButton->setAccessibleDescription(QStringLiteral("Resets the device to its factory settings"));
}

Main_form::~Main_form()
{
    m_device->abort();
    // The editor watches the boxes, which still get events while the window goes.
    delete m_editor;
    delete ui;
}

void Main_form::Form_Load()
{
    ui->NameLabel->setText(FileFlow::productName());
    ui->VersionLabel->setText(QStringLiteral("Version ") + VersionText);
    show();
    showReadOnly(false);
    setCaption(QStringLiteral("New"));
    ResetStoredStrings(m_config);
    m_editor->Form_Load();
    for (QCheckBox* box : { ui->ShowOnPower, ui->ShowOnUpload, ui->CcOnPower, ui->CcOnUpload }) {
        // A greyed state read from a file goes with that file: a click now ticks the box.
        box->setTristate(false);
        box->setCheckState(Qt::Unchecked);
    }
    // A box that was already clear raises no change, yet the model must be clear too.
    m_config.ShowOnPower = m_config.ShowOnUpload = m_config.CcOnPower = m_config.CcOnUpload = 0;
    m_history->markUnchanged();
    m_history->restart();
    // Typing goes into the string at once; the string list is one Shift+Tab away.
    ui->SerOutText->setFocus(Qt::OtherFocusReason);
    QueryCcAltChannel();
    Q_EMIT formLoaded();
}

// --- Menus and the status line -----------------------------------------------------

void Main_form::addMenus()
{
    auto* selectPort = new QAction(QStringLiteral("Select Port\u2026"), this);
    selectPort->setObjectName(QStringLiteral("SelectPort"));
    ui->FileMenu->insertAction(ui->Quit, selectPort);
    auto* station = new QAction(QStringLiteral("Production Station\u2026"), this);
    station->setObjectName(QStringLiteral("ProductionStationAction"));
    ui->FileMenu->insertAction(ui->Quit, station);
    connect(station, &QAction::triggered, this, &Main_form::productionStationRequested);
    ui->FileMenu->insertSeparator(ui->Quit);
    connect(selectPort, &QAction::triggered, this, [this] {
        if (m_device->isBusy())
            refusePortChange();
        else
            Q_EMIT portWindowRequested();
    });

    auto* edit = new QMenu(QStringLiteral("&Edit"), this);
    edit->setObjectName(QStringLiteral("EditMenu"));
    menuBar()->insertMenu(ui->ViewMenu->menuAction(), edit);
    QAction* undo = history().createUndoAction(this, QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("Undo"));
    undo->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Z) });
    QAction* redo = history().createRedoAction(this, QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("Redo"));
    redo->setShortcuts({ QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) });
    m_copy = new QAction(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("Copy"));
    m_copy->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert) });
    m_copy->setStatusTip(QStringLiteral("Copies the whole current string's text"));
    m_paste = new QAction(QStringLiteral("Paste"), this);
    m_paste->setObjectName(QStringLiteral("Paste"));
    m_paste->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert) });
    edit->addActions({ undo, redo });
    edit->addSeparator();
    edit->addActions({ m_copy, m_paste });
    connect(m_copy, &QAction::triggered, this, &Main_form::copyString);
    connect(m_paste, &QAction::triggered, this,
        [this] { pasteIntoString(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });

    // Each item of the Help menu has a letter of its own: Alt+H, then C, G or A.
    auto* guide = new QAction(QStringLiteral("User &Guide"), this);
    guide->setObjectName(QStringLiteral("UserGuide"));
    guide->setShortcut(QKeySequence(Qt::Key_F1));
    auto* about = new QAction(QStringLiteral("&About"), this);
    about->setObjectName(QStringLiteral("About"));
    ui->HelpMenu->addAction(guide);
    ui->HelpMenu->addSeparator();
    ui->HelpMenu->addAction(about);
    connect(guide, &QAction::triggered, this, &Main_form::guideRequested);
    connect(about, &QAction::triggered, this, &Main_form::aboutRequested);
}

void Main_form::addStatusLine()
{
    QStatusBar* line = statusBar();
    line->setObjectName(QStringLiteral("StatusLine"));
    line->setSizeGripEnabled(false);
    const auto part = [line](const char* name, const char* accessible) {
        auto* label = new QLabel(line);
        label->setObjectName(QString::fromLatin1(name));
        label->setAccessibleName(QString::fromLatin1(accessible));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_portStatus = part("PortStatus", "Port");
    m_unitStatus = part("UnitStatus", "Unit");
    m_changesStatus = part("ChangesStatus", "Changes");
    m_fileStatus = part("FileStatus", "File");
    m_fileStatus->setToolTip(QStringLiteral("The file cannot be saved over; File \u203a Save can save the "
                                            "configuration under another name"));
    m_fileStatus->hide();
    line->addWidget(m_portStatus);
    line->addWidget(m_unitStatus, 1);
    line->addPermanentWidget(m_fileStatus);
    line->addPermanentWidget(m_changesStatus);
    const auto showChanges = [this](bool modified) {
        setStatus(m_changesStatus, modified ? QStringLiteral("unsaved changes") : QStringLiteral("no unsaved changes"));
    };
    showChanges(false);
    connect(this, &Main_form::modifiedChanged, this, showChanges);
}

void Main_form::setStatus(QLabel* label, const QString& text)
{
    label->setText(text);
    // The part's name leads, so that a reader says what the words are about.
    label->setAccessibleName(label->accessibleName().section(u':', 0, 0) + QStringLiteral(": ") + text);
    // Screen readers read the line when it changes.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void Main_form::setCommPort(const QString& port, const QString& device)
{
    const bool other = port != CommPort || device != m_portDevice;
    CommPort = port;
    m_portDevice = device;
    const QString name = QStringLiteral("COM") + port;
    setStatus(m_portStatus, device.isEmpty() ? name : name + QStringLiteral(" \u00b7 ") + device);
    // What the last unit said is not this one's.
    if (other)
        setStatus(m_unitStatus, QStringLiteral("no word from %1 yet").arg(name));
}

void Main_form::changePort(const QString& port, const QString& device)
{
    if (port == CommPort && device == m_portDevice)
        return;
    setCommPort(port, device);
    // As at start-up the unit is asked for its channel; it becomes the configuration's
    // only for a new one that the user has not touched.
    deviceOnPort().readChannelOfNewPort(!m_fileFlow->belongsToFile() && !isModified());
}

void Main_form::followPortDevice()
{
    if (m_portDevice.isEmpty() || !m_portNumberOf)
        return;
    // The numbers are handed out afresh at a rescan; the device keeps the exchanges.
    const int n = m_portNumberOf(m_portDevice);
    if (n > 0 && QString::number(n) != CommPort) {
        CommPort = QString::number(n);
        setStatus(m_portStatus, QStringLiteral("COM%1 \u00b7 %2").arg(CommPort, m_portDevice));
    }
}

void Main_form::showUploadProgress(const QString& percent)
{
    const QString text = QStringLiteral("uploading to COM%1: %2").arg(CommPort, percent);
    // A screen reader hears that the upload started; the line follows it quietly after.
    if (percent == QLatin1String("0 %")) {
        setStatus(m_unitStatus, text);
        return;
    }
    m_unitStatus->setText(text);
    m_unitStatus->setAccessibleName(QStringLiteral("Unit: ") + text);
}

void Main_form::refusePortChange()
{
    MessageBox::show(QStringLiteral("The port cannot be changed while the unit is busy. "
                                    "Choose it again when the exchange has ended."));
}

void Main_form::copyString()
{
    QGuiApplication::clipboard()->setText(m_editor->stringText());
}

void Main_form::pasteIntoString(const QString& text)
{
    m_editor->pasteText(text);
    ui->SerOutText->setFocus(Qt::OtherFocusReason);
}

// --- Edit history ------------------------------------------------------------------

QUndoStack& Main_form::history()
{
    return m_history->stack();
}

void Main_form::userChanged(int mergeId)
{
    m_history->record(m_editor ? m_editor->CurrentString : 1, mergeId);
    m_history->updateModified();
}

void Main_form::showHistoryState(int currentString)
{
    syncCheckBoxesFromModel();
    m_device->configReplaced();
    m_editor->showString(currentString);
}

void Main_form::fitToScreen()
{
    QSize want = maximumSize();
    if (const QScreen* s = screen()) {
        // Leave room for the window frame and title bar around the client area.
        const QSize room = s->availableGeometry().size() - QSize(16, 48);
        want = want.boundedTo(room).expandedTo(minimumSize());
    }
    resize(want);
}

void Main_form::setCaption(const QString& name)
{
    // The toolkit shows its modified mark in place of [*], and nothing while unchanged.
    setWindowTitle(name + QStringLiteral("[*]") + (m_readOnly ? QStringLiteral(" ") + ReadOnlyMark : QString())
        + CaptionSeparator + FileFlow::productName());
}

void Main_form::showReadOnly(bool readOnly)
{
    // Told when the file is opened, not first when a save of it is refused.
    m_readOnly = readOnly;
    m_fileStatus->setVisible(readOnly);
    setStatus(m_fileStatus, readOnly ? ReadOnlyMark : QString());
}

bool Main_form::isModified() const
{
    return m_history->isModified();
}

void Main_form::syncCheckBoxesFromModel()
{
    const auto set = [](QCheckBox* box, quint8 state) {
        // Only a greyed state makes the box three-state; clicks then go between ticked
        // and clear once it has been clicked.
        box->setTristate(state == 2);
        box->setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
    };
    set(ui->ShowOnPower, m_config.ShowOnPower);
    set(ui->ShowOnUpload, m_config.ShowOnUpload);
    set(ui->CcOnPower, m_config.CcOnPower);
    set(ui->CcOnUpload, m_config.CcOnUpload);
}

bool Main_form::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The boxes would take these keys for their own undo (or, in the Serial String
        // box, for a paste the change rule refuses); the window's actions get them.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        QList<QAction*> ours { findChild<QAction*>(QStringLiteral("Undo")),
            findChild<QAction*>(QStringLiteral("Redo")) };
        if (watched == ui->SerOutText)
            ours << m_copy << m_paste;
        for (QAction* a : std::as_const(ours)) {
            if (a && a->shortcuts().contains(pressed)) {
                event->ignore();
                return true;
            }
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const std::pair<QObject*, QCheckBox*> named[] = { { ui->Label3, ui->ShowOnPower },
            { ui->Label7, ui->ShowOnUpload }, { ui->Label8, ui->CcOnPower }, { ui->Label9, ui->CcOnUpload } };
        for (const auto& [label, box] : named) {
            if (watched == label && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                box->setFocus(Qt::MouseFocusReason);
                box->click();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Main_form::closeEvent(QCloseEvent* event)
{
    if (!m_fileFlow->mayClose(isVisible())) {
        event->ignore();
        return;
    }
    // A running exchange ends first: the port closes and the display goes idle.
    m_device->abort();
    event->accept();
    Q_EMIT closing();
}

// --- Files -------------------------------------------------------------------------

void Main_form::configurationSaved()
{
    m_fileFlow->saved();
}

bool Main_form::load_file(const QString& path)
{
    return m_fileFlow->load(path);
}

void Main_form::applyLoadedConfig(const DeviceConfig& loaded)
{
    // Files hold no titles.
    DeviceConfig next = loaded;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        next.string(n).Title = m_config.string(n).Title;
    m_config = next;
    m_device->configReplaced();
    syncCheckBoxesFromModel();
    m_editor->showFirstString();
    m_history->restart();
}

void Main_form::FileToolbar_ButtonClick(const QString& key)
{
    m_fileFlow->toolbarButton(key);
}

void Main_form::Load_Click()
{
    m_fileFlow->loadFile();
}

void Main_form::Save_click()
{
    m_fileFlow->saveFile();
}

void Main_form::saveWindowGone()
{
    m_fileFlow->saveWindowGone();
}

void Main_form::New_Click()
{
    m_fileFlow->newFile();
}

void Main_form::Quit_Click()
{
    m_fileFlow->quit();
}

void Main_form::reloadMainForm()
{
    m_fileFlow->startNew();
}

void Main_form::Content_Click()
{
    Q_EMIT helpRequested();
}

void Main_form::ShowConfig_Click()
{
    RenderBuffer.clear();
    Q_EMIT reportRequested(configurationReport(m_config, &RenderBuffer));
}

// --- Dropped files -----------------------------------------------------------------

void Main_form::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FileFlow::droppedConfigFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Main_form::dropEvent(QDropEvent* event)
{
    const QString path = FileFlow::droppedConfigFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_fileFlow->dropped(path);
}
