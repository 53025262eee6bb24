#pragma once

#include <QList>
#include <QTableWidget>

// The production window's cables: every port the program numbered, with a tick for the
// ones the station uses, an editable label ("Bay 1") and the physical socket where the
// system names one. Ticks and labels are remembered between runs, by socket where there
// is one (a socket keeps its name when the numbers change), else by port.
class CableList : public QTableWidget {
    Q_OBJECT

public:
    struct Port {
        int number = 0; // COMn
        QString device;
        QString socket;
    };
    struct Cable {
        int number = 0;
        QString name; // COMn
        QString device;
        QString socket;
        QString label; // the port's name when none was given
    };

    explicit CableList(QWidget* parent = nullptr);

    // Shows these ports, with what was remembered of each.
    void setPorts(const QList<Port>& ports);
    // The ticked cables, in the list's order.
    QList<Cable> chosen() const;
    // Ticks a port and gives it a label (as the user would); false when there is no such port.
    bool choose(int number, const QString& label = QString());
    // Keeps the ticks and labels for the next run.
    void remember() const;

Q_SIGNALS:
    void chosenChanged();

private:
    enum Column { PortColumn, LabelColumn, SocketColumn, DeviceColumn };
    QString key(int row) const;
    int rowOf(int number) const;
};
