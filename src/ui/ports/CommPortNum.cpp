/*
 * Lists the serial ports 1 to PortMap::MaxPort that can be opened, lets the user pick one and
 * reports it through portChosen. Form_Load fills the list once; rescan, F5, the Rescan button and
 * a two-second timer refill it while the window is shown, though autoRescan only does so when the
 * fingerprint from devices() differs from the one FillPortList stored in m_devices. Each port is
 * probed by opening and closing it through the SerialControl in Ports, and ports refused with
 * AccessDenied are gathered in m_deniedPorts for the note under the list. A pick is remembered by
 * number and device so a later start can preselect it.
 */
#include "CommPortNum.h"
#include "ui_CommPortNum.h"

#include "ui/common/ScreenReaderNames.h"
#include "ui/common/WindowLook.h"

#include "ui/common/ChooserList.h"

#include "ui/common/MessageBox.h"
#include "device/PortMap.h"
#include "device/SerialControl.h"

#include "ui/common/RememberedPort.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace {
// Item 0 after each fill; it holds no digits, so OnlyNumbers reads it as 0, which rescan treats as
// no selection.
const QString SelectEntry = QStringLiteral("Select a Com Port");
// The window's size without the permission note; the note sits below this height and the window
// grows by its height plus NoteMargin.
const QSize BaseSize(283, 94);
constexpr int NoteMargin = 8;
} // namespace

CommPortNum::CommPortNum(Ports ports)
    : QWidget(nullptr)
    , m_ports(std::move(ports))
    , ui(new Ui::CommPortNum)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    nameByLabel(ui->Label1, ui->CommPortList);
    ui->Label1->setAttribute(Qt::WA_TranslucentBackground);
    ChooserList::install(ui->CommPortList);
    connect(ui->CommPortList, &QComboBox::activated, this, &CommPortNum::CommPortList_Click);
    // Hidden until showPermissionNote finds a denied port.
    m_permissionNote = new QLabel(this);
    m_permissionNote->setObjectName(QStringLiteral("PermissionNote"));
    m_permissionNote->setAccessibleName(QStringLiteral("Ports without permission"));
    m_permissionNote->setWordWrap(true);
    m_permissionNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = m_permissionNote->font();
    small.setPointSize(8);
    m_permissionNote->setFont(small);
    m_permissionNote->hide();

    // Beside the list: a port plugged in after the window opened is listed by Rescan
    // (or F5), and by the window itself every two seconds.
    m_rescan = new QPushButton(QStringLiteral("Rescan"), this);
    m_rescan->setObjectName(QStringLiteral("RescanButton"));
    m_rescan->setGeometry(232, 51, 46, 21);
    m_rescan->setToolTip(QStringLiteral("List the ports again (F5)"));
    m_rescan->setAccessibleDescription(QStringLiteral("Lists the ports again, for an adapter plugged in later"));
    QFont buttonFont = m_rescan->font();
    buttonFont.setPointSize(7);
    m_rescan->setFont(buttonFont);
    setTabOrder(ui->CommPortList, m_rescan);
    connect(m_rescan, &QPushButton::clicked, this, [this] { rescan(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] { rescan(); });
    // Escape closes the window as its close box does: at start-up that ends the program,
    // from File › Select Port it leaves the port as it was.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] { close(); });
    // Only armed here: showEvent starts it and hideEvent stops it, so neither refresh nor probing
    // runs while the window is hidden.
    m_autoRescan.setInterval(AutoRescanMs);
    connect(&m_autoRescan, &QTimer::timeout, this, &CommPortNum::autoRescan);
}

CommPortNum::~CommPortNum()
{
    delete ui;
}

void CommPortNum::Form_Load()
{
    // SelectEntry goes in before FillPortList so the ports start at item 1, where selectPort
    // begins its search.
    ui->CommPortList->addItem(SelectEntry);
    FillPortList();
    ui->CommPortList->setCurrentIndex(0);
    ui->Label1->setText(QStringLiteral("Which com port will the TQ-480-VNX be connected to for programming?"));
    // Runs after the fill, since it can only select entries already listed.
    preselectRemembered();
}

// One string per port number, describe(n) followed by device(n), with empty parts when a function
// is missing; two such lists differ when any number now maps to another device.
QStringList CommPortNum::devices() const
{
    QStringList out;
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        out << (m_ports.describe ? m_ports.describe(n) : QString()) + (m_ports.device ? m_ports.device(n) : QString());
    return out;
}

int CommPortNum::numberOf(const QString& device) const
{
    // Returns the first port whose device matches, or 0 for an empty name or no device function.
    for (int n = 1; !device.isEmpty() && m_ports.device && n <= PortMap::MaxPort; ++n)
        if (m_ports.device(n) == device)
            return n;
    return 0;
}

void CommPortNum::rescan(int keepPort)
{
    // The rescan may number the ports afresh: what was selected is kept by its device.
    const auto deviceOf = [this](int n) { return n > 0 && m_ports.device ? m_ports.device(n) : QString(); };
    int selected = OnlyNumbers(ui->CommPortList->currentText());
    // Captured before clear and FillPortList, because after the refresh inside FillPortList
    // device(n) follows the new numbering. Example: COM3 was device D; after a replug D is COM5,
    // numberOf(D) gives 5 and COM5 is reselected.
    const QString selectedDevice = deviceOf(selected);
    const QString keptDevice = deviceOf(keepPort);
    ui->CommPortList->clear();
    ui->CommPortList->addItem(SelectEntry);
    FillPortList();
    ui->CommPortList->setCurrentIndex(0);
    if (!selectedDevice.isEmpty())
        selected = numberOf(selectedDevice);
    if (!keptDevice.isEmpty())
        keepPort = numberOf(keptDevice);
    // The earlier selection wins; keepPort is tried only when nothing was selected or that port is
    // no longer listed. When neither matches, item 0 stays current.
    if (!(selected > 0 && selectPort(selected)) && keepPort > 0)
        selectPort(keepPort);
}

void CommPortNum::autoRescan()
{
    // refresh runs on every tick so devices() reflects the present mapping; the full rescan with
    // its probing follows only a change.
    if (m_ports.refresh)
        m_ports.refresh();
    if (devices() != m_devices)
        rescan();
}

bool CommPortNum::selectPort(int n)
{
    // Starts at 1 to skip SelectEntry and compares the digits of each entry, so "COM12  available"
    // matches 12, not 1 or 2.
    for (int i = 1; i < ui->CommPortList->count(); ++i) {
        if (OnlyNumbers(ui->CommPortList->itemText(i)) == n) {
            ui->CommPortList->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void CommPortNum::preselectRemembered()
{
    const RememberedPort last = RememberedPort::load();
    if (last.number <= 0) {
        // A first start: the one link in the port folder (the simulator's, or one the
        // user made) is the port meant. The ports are never sent a byte to find out:
        // other devices may sit there.
        QList<int> links;
        // A missing linked function leaves links empty, so nothing is preselected.
        for (int n = 1; m_ports.linked && n <= PortMap::MaxPort; ++n)
            if (m_ports.linked(n))
                links << n;
        const int before = ui->CommPortList->currentIndex();
        // Only a single link counts; with none or several the selection stays as it was. An entry
        // marked "(not available)" is selected and then undone by restoring the previous index, so
        // only an available port stays preselected.
        if (links.size() == 1 && selectPort(links.first())
            && ui->CommPortList->currentText().contains(QLatin1String("not")))
            ui->CommPortList->setCurrentIndex(before);
        return;
    }
    // The same device under whatever number it has now; a port without a known device
    // by its number.
    int n = 0;
    // With a remembered device the old number is not used: if that device is absent now, n stays 0
    // and nothing is preselected. The number is used only when no device was stored or there is no
    // device function.
    if (!last.device.isEmpty() && m_ports.device) {
        for (int k = 1; k <= PortMap::MaxPort && n == 0; ++k)
            if (m_ports.device(k) == last.device)
                n = k;
    } else {
        n = last.number;
    }
    const int before = ui->CommPortList->currentIndex();
    if (n > 0 && selectPort(n) && ui->CommPortList->currentText().contains(QLatin1String("not")))
        ui->CommPortList->setCurrentIndex(before);
}

void CommPortNum::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_autoRescan.start();
}

void CommPortNum::hideEvent(QHideEvent* event)
{
    m_autoRescan.stop();
    QWidget::hideEvent(event);
}

void CommPortNum::FillPortList()
{
    // The refresh fixes which device each number means; m_devices becomes the fingerprint
    // autoRescan compares against, and m_deniedPorts restarts so only this fill's refusals are
    // reported.
    if (m_ports.refresh)
        m_ports.refresh();
    m_devices = devices();
    m_deniedPorts.clear();
    for (int n = 1; n <= PortMap::MaxPort; ++n) {
        // ProbePort gives 1 opened and closed, 2 in use, 0 failed. A port whose first probe does
        // not give 1 is probed again and listed as not available only when that second probe gives
        // 2; every other result leaves it out of the list.
        int r = ProbePort(n);
        QString entry;
        if (r == 1) {
            entry = QStringLiteral("COM%1  available").arg(n);
        } else {
            r = ProbePort(n);
            if (r == 2)
                entry = QStringLiteral("COM%1  (not available)").arg(n);
        }
        if (entry.isEmpty())
            continue;
        ui->CommPortList->addItem(entry);
        if (m_ports.describe) {
            QString tip = m_ports.describe(n);
            // Told where the driver has the setting: a USB adapter without it answers late.
            if (r == 1 && m_ports.probe.lowLatency() != NativeSerial::LowLatency::Unsupported) {
                const QString mode = NativeSerial::describe(m_ports.probe.lowLatency());
                tip += QLatin1Char('\n') + mode.left(1).toUpper() + mode.mid(1);
            }
            ui->CommPortList->setItemData(ui->CommPortList->count() - 1, tip, Qt::ToolTipRole);
        }
    }
    // Runs after every fill, so the note and the window size follow the latest probe.
    showPermissionNote();
}

void CommPortNum::showPermissionNote()
{
    // A port the user may not open is left out of the list like any port that fails;
    // the window says why, since a missing group membership is the usual first-run
    // problem and the list alone would just look empty.
    if (m_deniedPorts.isEmpty()) {
        m_permissionNote->hide();
        setFixedSize(BaseSize);
        return;
    }
    QStringList ports;
    // Each denied port is named COMn, with its device in parentheses when one is known.
    for (int n : std::as_const(m_deniedPorts)) {
        const QString device = m_ports.device ? m_ports.device(n) : QString();
        ports << (device.isEmpty() ? QStringLiteral("COM%1").arg(n) : QStringLiteral("COM%1 (%2)").arg(n).arg(device));
    }
    m_permissionNote->setText(QStringLiteral("No permission to open %1. Add yourself to the group dialout: "
                                             "sudo usermod -aG dialout $USER, then log out and in again.")
                                  .arg(ports.join(QLatin1String(", "))));
    // The note spans the base width less a margin each side and sits just below the base height;
    // its wrapped height sets how far the window grows. Example: a note 40 pixels high makes the
    // window 283 by 94 + 40 + 8 = 142.
    const int width = BaseSize.width() - 2 * NoteMargin;
    const int height = m_permissionNote->heightForWidth(width);
    m_permissionNote->setGeometry(NoteMargin, BaseSize.height(), width, height);
    m_permissionNote->show();
    setFixedSize(BaseSize.width(), BaseSize.height() + height + NoteMargin);
    // Image1 is stretched to the grown window so it also covers the note's area.
    ui->Image1->resize(size());
}

int CommPortNum::ProbePort(int n)
{
    SerialControl& probe = m_ports.probe;
    // While the shared SerialControl is open, every port is reported as in use without being
    // tried.
    if (probe.isOpen())
        return 2;
    if (const auto error = probe.open(n, SerialControl::DefaultSettings, 1)) {
        // Recorded once each although FillPortList may probe a port twice; such ports still return
        // 0 and stay off the list.
        if (error->number == PortError::AccessDenied && !m_deniedPorts.contains(n))
            m_deniedPorts << n;
        return error->number == PortError::PortAlreadyOpen ? 2 : 0;
    }
    probe.close();
    return 1;
}

int CommPortNum::OnlyNumbers(const QString& text)
{
    // Every digit anywhere in the text is appended, capped at 1000000000 so a long run of digits
    // cannot overflow int. Example: "COM7  (not available)" gives 7; "Select a Com Port" gives 0.
    qint64 value = 0;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            value = qMin<qint64>(value * 10 + (c.unicode() - u'0'), 1000000000);
    }
    return int(value);
}

void CommPortNum::CommPortList_Click()
{
    const QString t = ui->CommPortList->currentText();
    if (t == SelectEntry || t.isEmpty())
        return;
    // An unavailable entry is refused and the list returns to item 0, so the window stays open for
    // another pick.
    if (t.contains(QLatin1String("not"))) {
        MessageBox::show(QStringLiteral("Please choose an AVAILABLE port"));
        ui->CommPortList->setCurrentIndex(0);
        return;
    }
    m_chosen = QString::number(OnlyNumbers(t));
    // Remembered by number and device so preselectRemembered can find the device under a new
    // number next time.
    RememberedPort { OnlyNumbers(t), m_ports.device ? m_ports.device(OnlyNumbers(t)) : QString() }.save();
    Q_EMIT portChosen(m_chosen);
    // hide, not close: hideEvent stops the auto rescan, closed() is not emitted, and since
    // WA_DeleteOnClose acts only on close the window is not deleted.
    hide();
}

void CommPortNum::closeEvent(QCloseEvent* event)
{
    // Accepted so the close goes ahead and WA_DeleteOnClose deletes the window; closed() follows
    // the close box, Escape or a close call, never a pick.
    event->accept();
    Q_EMIT closed();
}
