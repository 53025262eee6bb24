/*
 * Fills a four-column table with one row per port and restores each row's tick and label from the
 * settings. The settings key is taken from the row's socket, or from its "COMn" name when it has
 * no socket, and remember() writes the ticks and labels back under the same key. setPorts()
 * rebuilds every row with signals blocked and emits chosenChanged once at the end. After that,
 * only edits to the tick or the label emit it. chosen() and choose() find a port by the number
 * stored in the port item's Qt::UserRole data, not by its text.
 */
#include "CableList.h"

#include "ui/common/RememberedPort.h"

#include <QHeaderView>

namespace {
// A socket named "usb/1" becomes the key "station/cables/usb|1": one group, not nested ones, so
// the "/label" and "/used" values added by callers stay directly under it.
QString settingsKey(const QString& key)
{
    // QSettings keys keep no slashes of their own.
    QString k = key;
    k.replace(u'/', u'|');
    return QStringLiteral("station/cables/") + k;
}
} // namespace

CableList::CableList(QWidget* parent)
    : QTableWidget(0, 4, parent)
{
    setObjectName(QStringLiteral("CableList"));
    setAccessibleName(QStringLiteral("Cables"));
    setHorizontalHeaderLabels(
        { QStringLiteral("Port"), QStringLiteral("Label"), QStringLiteral("Socket"), QStringLiteral("Device") });
    horizontalHeader()->setSectionResizeMode(PortColumn, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(LabelColumn, QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(SocketColumn, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(DeviceColumn, QHeaderView::ResizeToContents);
    setColumnWidth(LabelColumn, 140);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(false);
    // setCheckState() on the port item also arrives here, so choose() emits chosenChanged as a
    // user's tick would; setPorts() is quiet only because of its signal blocker.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == PortColumn || item->column() == LabelColumn)
            Q_EMIT chosenChanged();
    });
}

// Needs the row's socket and port items to exist already; setPorts() sets both before it first
// calls this. A blank socket falls back to "COMn".
QString CableList::key(int row) const
{
    const QString socket = item(row, SocketColumn)->text();
    return socket.isEmpty() ? item(row, PortColumn)->text() : socket;
}

// Linear search by port number; -1 when no row shows that number, which choose() reports as false.
int CableList::rowOf(int number) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (item(row, PortColumn)->data(Qt::UserRole).toInt() == number)
            return row;
    return -1;
}

void CableList::setPorts(const QList<Port>& ports)
{
    // Blocks the itemChanged emitted for each item and check state added here, so listeners get
    // one chosenChanged after all rows are in place.
    const QSignalBlocker quiet(this);
    setRowCount(0);
    const QSettings s = RememberedPort::settings();
    for (const Port& port : ports) {
        const int row = rowCount();
        insertRow(row);
        auto* name = new QTableWidgetItem(QStringLiteral("COM%1").arg(port.number));
        name->setData(Qt::UserRole, port.number);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        auto* socket = new QTableWidgetItem(port.socket);
        socket->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        socket->setToolTip(port.socket);
        auto* device = new QTableWidgetItem(port.device);
        device->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, PortColumn, name);
        setItem(row, SocketColumn, socket);
        setItem(row, DeviceColumn, device);
        // The key is read only after the port and socket items are set; the label item, which
        // key() does not use, comes after.
        const QString k = settingsKey(key(row));
        auto* label = new QTableWidgetItem(s.value(k + QStringLiteral("/label")).toString());
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        label->setToolTip(QStringLiteral("The cable's name on its tile, for example \"Bay 1\""));
        setItem(row, LabelColumn, label);
        // The tick is set last, once all four items exist; a port never remembered starts
        // unticked.
        name->setCheckState(s.value(k + QStringLiteral("/used"), false).toBool() ? Qt::Checked : Qt::Unchecked);
    }
    Q_EMIT chosenChanged();
}

QList<CableList::Cable> CableList::chosen() const
{
    QList<Cable> out;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* name = item(row, PortColumn);
        if (name->checkState() != Qt::Checked)
            continue;
        // A blank or all-space label falls back to the port's name, so an unlabelled COM3 is
        // chosen with the label "COM3".
        const QString label = item(row, LabelColumn)->text().trimmed();
        out.append({ name->data(Qt::UserRole).toInt(), name->text(), item(row, DeviceColumn)->text(),
            item(row, SocketColumn)->text(), label.isEmpty() ? name->text() : label });
    }
    return out;
}

bool CableList::choose(int number, const QString& label)
{
    const int row = rowOf(number);
    if (row < 0)
        return false;
    // A null label keeps the row's label; an empty but non-null one clears it.
    if (!label.isNull())
        item(row, LabelColumn)->setText(label);
    item(row, PortColumn)->setCheckState(Qt::Checked);
    return true;
}

// Every shown row is written, ticked or not, so an untick is also remembered. When two rows share
// a key, the later row's values are the ones kept.
void CableList::remember() const
{
    QSettings s = RememberedPort::settings();
    for (int row = 0; row < rowCount(); ++row) {
        const QString k = settingsKey(key(row));
        s.setValue(k + QStringLiteral("/used"), item(row, PortColumn)->checkState() == Qt::Checked);
        s.setValue(k + QStringLiteral("/label"), item(row, LabelColumn)->text().trimmed());
    }
}
