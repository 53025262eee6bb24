#pragma once

#include <QWidget>

class Program;
namespace Ui {
class OpenFile;
}

// Picks a saved configuration to open, or starts a new one.
class OpenFile : public QWidget {
    Q_OBJECT

public:
    explicit OpenFile(Program& program);
    ~OpenFile() override;

    void getFileList();
    void PatternSelector_Click(int index);
    QString configFolder() const { return m_folder; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Program& m_program;
    Ui::OpenFile* ui;
    QString m_folder;
};
