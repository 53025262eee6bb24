#pragma once

#include <QList>
#include <QWidget>

class Program;
class QLabel;
namespace Ui {
class CommPortNum;
}

// The first window: probes COM1 to COM16 and takes the port the device is on.
class CommPortNum : public QWidget {
    Q_OBJECT

public:
    explicit CommPortNum(Program& program);
    ~CommPortNum() override;

    void Form_Load();
    void FillPortList();
    int ProbePort(int n);
    static int OnlyNumbers(const QString& text);
    void CommPortList_Click();
    QString chosenPort() const { return m_chosen; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPermissionNote();

    Program& m_program;
    QLabel* m_permissionNote = nullptr;
    QList<int> m_deniedPorts;
    Ui::CommPortNum* ui;
    QString m_chosen;
};
