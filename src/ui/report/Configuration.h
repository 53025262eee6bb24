#pragma once

#include <QWidget>

namespace Ui {
class Configuration;
}

// Shows the report of the ten strings, as it was when Show Config was pressed.
class Configuration : public QWidget {
    Q_OBJECT

public:
    Configuration();
    ~Configuration() override;

    void setReport(const QString& report);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::Configuration* ui;
};
