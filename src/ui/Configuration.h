#pragma once

#include <QWidget>

class Program;
namespace Ui {
class Configuration;
}

// Shows the report of the ten strings, as it was when Show Config was pressed.
class Configuration : public QWidget {
    Q_OBJECT

public:
    explicit Configuration(Program& program);
    ~Configuration() override;

    void setReport(const QString& report);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Program& m_program;
    Ui::Configuration* ui;
};
