/*
 * Lets the user pick the port the device is on. Form_Load lists ports 1 to PortMap::MaxPort by
 * trying to open each with the shared probe port, under a placeholder entry at index 0. Picking an
 * entry runs CommPortList_Click, which passes the port's number to the main form and the program
 * and hides the window.
 */
#include "CommPortNum.h"
#include "ui_CommPortNum.h"

#include "ScreenReaderNames.h"
#include "WindowLook.h"

#include "Main_form.h"
#include "MessageBox.h"
#include "OpenFile.h"
#include "Program.h"
#include "device/PortMap.h"

#include <QCloseEvent>

namespace {
const QString SelectEntry = QStringLiteral("Select a Com Port");
}

CommPortNum::CommPortNum(Program& program)
    : QWidget(nullptr)
    , m_program(program)
    , ui(new Ui::CommPortNum)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    nameByLabel(ui->Label1, ui->CommPortList);
    ui->Label1->setAttribute(Qt::WA_TranslucentBackground);
    // Every index change runs the click handler, including changes made in code such as the reset
    // to the placeholder.
    connect(ui->CommPortList, &QComboBox::currentIndexChanged, this, &CommPortNum::CommPortList_Click);
}

CommPortNum::~CommPortNum()
{
    delete ui;
}

void CommPortNum::Form_Load()
{
    ui->CommPortList->addItem(SelectEntry);
    FillPortList();
    ui->CommPortList->setCurrentIndex(0);
    ui->Label1->setText(QStringLiteral("Which com port will the TQ-480-VNX be connected to for programming?"));
}

void CommPortNum::FillPortList()
{
    // The port list is refreshed once, before any port is probed, and only when that service is
    // set.
    if (m_program.services().refreshPorts)
        m_program.services().refreshPorts();
    for (int n = 1; n <= PortMap::MaxPort; ++n) {
        int r = ProbePort(n);
        QString entry;
        if (r == 1) {
            entry = QStringLiteral("COM%1  available").arg(n);
        } else {
            // A port the first probe could not open is probed again; it is listed as not available
            // only if this second probe finds it in use, and otherwise it is left out.
            r = ProbePort(n);
            if (r == 2)
                entry = QStringLiteral("COM%1  (not available)").arg(n);
        }
        if (entry.isEmpty())
            continue;
        ui->CommPortList->addItem(entry);
        if (m_program.services().describePort)
            ui->CommPortList->setItemData(
                ui->CommPortList->count() - 1, m_program.services().describePort(n), Qt::ToolTipRole);
    }
}

int CommPortNum::ProbePort(int n)
{
    // Returns 1 when the port opened and was closed again, 2 when the probe is already open or
    // opening reports PortAlreadyOpen, and 0 on any other open error.
    SerialControl& probe = *m_program.services().probe;
    if (probe.isOpen())
        return 2;
    if (const auto error = probe.open(n, SerialControl::DefaultSettings, 1))
        return error->number == PortError::PortAlreadyOpen ? 2 : 0;
    probe.close();
    return 1;
}

int CommPortNum::OnlyNumbers(const QString& text)
{
    qint64 value = 0;
    // Every digit in the text is appended wherever it stands, so "COM12  available" gives 12;
    // capping at 1000000000 on each step keeps the value within an int.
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
    // Only entries for ports in use contain "not"; resetting to the placeholder runs this handler
    // again, which then returns at once.
    if (t.contains(QLatin1String("not"))) {
        MessageBox::show(QStringLiteral("Please choose an AVAILABLE port"));
        ui->CommPortList->setCurrentIndex(0);
        return;
    }
    m_chosen = QString::number(OnlyNumbers(t));
    if (Main_form* main = m_program.mainFormIfLoaded())
        main->CommPort = m_chosen;
    m_program.portChosen();
    // Hiding sends no close event, so the window stays alive and closeEvent does not ask the
    // program to end.
    hide();
}

void CommPortNum::closeEvent(QCloseEvent* event)
{
    // A close by the user ends the program unless the main window is showing.
    event->accept();
    m_program.endIfMainNotShowing();
}
