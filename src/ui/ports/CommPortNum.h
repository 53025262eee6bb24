#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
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
        std::function<bool(int)> linked; // whether COMn is a link in the port folder
    };

    explicit CommPortNum(Ports ports);
    ~CommPortNum() override;

    void Form_Load();
    void FillPortList();
    int ProbePort(int n);
    static int OnlyNumbers(const QString& text);
    void CommPortList_Click();
    QString chosenPort() const { return m_chosen; }

    // Probes the ports again and lists what is there now, keeping the entry selected
    // (or else the given port) selected. F5 and the Rescan button run it.
    void rescan(int keepPort = 0);
    // Selects the entry of port n without choosing it; false when it is not listed.
    bool selectPort(int n);
    static constexpr int AutoRescanMs = 2000;

Q_SIGNALS:
    // The user picked an available port: its number.
    void portChosen(const QString& port);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPermissionNote();
    // Between the rescans the window follows ports that come and go; it probes them
    // (opening each one) only when the set of devices changed.
    void autoRescan();
    QStringList devices() const;
    // The number the device has now; 0 when it is not there.
    int numberOf(const QString& device) const;
    // The port chosen last time, when it is listed and available: selected, not chosen.
    void preselectRemembered();

    Ports m_ports;
    QLabel* m_permissionNote = nullptr;
    QList<int> m_deniedPorts;
    Ui::CommPortNum* ui;
    QPushButton* m_rescan = nullptr;
    QTimer m_autoRescan;
    QStringList m_devices;
    QString m_chosen;
};
