#pragma once

#include <QWidget>

namespace Ui {
class OpenFile;
}

// Picks a saved configuration to open, or starts a new one.
class OpenFile : public QWidget {
    Q_OBJECT

public:
    OpenFile();
    ~OpenFile() override;

    void getFileList();
    void PatternSelector_Click(int index);
    QString configFolder() const { return m_folder; }

Q_SIGNALS:
    // A saved configuration was picked: the file to open.
    void configurationChosen(const QString& path);
    void newConfigurationChosen();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::OpenFile* ui;
    QString m_folder;
};
