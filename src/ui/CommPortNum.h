#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class SerialControl;
namespace Ui {
class CommPortNum;
}

// The first window: probes COM1 to COM16 and takes the port the device is on.
class CommPortNum : public QWidget {
    Q_OBJECT

public:
    // What the window probes the ports with and tells the user about them.
    struct Ports {
        SerialControl& probe;
        std::function<void()> refresh; // decides which device is COM1 to COM16
        std::function<QString(int)> describe; // for the list's tooltips
        std::function<QString(int)> device; // the device behind COMn, for the permission note
    };

    explicit CommPortNum(Ports ports);
    ~CommPortNum() override;

    void Form_Load();
    void FillPortList();
    int ProbePort(int n);
    static int OnlyNumbers(const QString& text);
    void CommPortList_Click();
    QString chosenPort() const { return m_chosen; }

Q_SIGNALS:
    // The user picked an available port: its number.
    void portChosen(const QString& port);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPermissionNote();

    Ports m_ports;
    QLabel* m_permissionNote = nullptr;
    QList<int> m_deniedPorts;
    Ui::CommPortNum* ui;
    QString m_chosen;
};
