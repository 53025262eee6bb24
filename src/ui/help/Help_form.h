#pragma once

#include <QWidget>

namespace Ui {
class Help_form;
}

// One page of instructions, built each time the window loads.
class Help_form : public QWidget {
    Q_OBJECT

public:
    Help_form();
    ~Help_form() override;

    void Form_Load();
    QString helpText() const;

private:
    Ui::Help_form* ui;
};
