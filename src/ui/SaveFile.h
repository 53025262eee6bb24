#pragma once

#include <QWidget>

class Program;
namespace Ui {
class SaveFile;
}

// Picks an existing configuration to overwrite or takes the name of a new one.
class SaveFile : public QWidget {
    Q_OBJECT

public:
    explicit SaveFile(Program& program);
    ~SaveFile() override;

    void getFileList();
    void PatternSelector_Click(int index);
    void SaveNew_Click();
    QString configFolder() const { return m_folder; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Saves under name; shows the reason and returns false when that fails.
    bool saveAs(const QString& name);
    void resetChoice();

    Program& m_program;
    Ui::SaveFile* ui;
    QString m_folder;
};
