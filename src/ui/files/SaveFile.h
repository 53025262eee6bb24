#pragma once

#include "model/DeviceConfig.h"

#include <QWidget>
#include <functional>

struct FileState;
namespace Ui {
class SaveFile;
}

// Picks an existing configuration to overwrite or takes the name of a new one.
class SaveFile : public QWidget {
    Q_OBJECT

public:
    explicit SaveFile(FileState& files);
    ~SaveFile() override;

    // Where a save takes the configuration it writes, asked when the name is confirmed,
    // so that edits made while the window is open are saved too.
    void setSource(std::function<DeviceConfig()> source) { m_source = std::move(source); }

    void getFileList();
    void PatternSelector_Click(int index);
    void SaveNew_Click();
    QString configFolder() const { return m_folder; }

Q_SIGNALS:
    // Each showing of the window ends with one of these two, sent once it is gone.
    // The configuration is now in path, which the file state names.
    void saved(const QString& path);
    // Gone without saving: Cancel, the close box, or No or Cancel to the overwrite question.
    void cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Saves under name; shows the reason and returns false when that fails.
    bool saveAs(const QString& name);
    void resetChoice();
    // The list's entry of the file the configuration belongs to, or 0 when it has none.
    int openFileEntry() const;
    // The window goes (closed, or only hidden) and reports how: saved when path is set.
    void finish(const QString& savedPath, bool closeWindow);

    FileState& m_files;
    std::function<DeviceConfig()> m_source;
    bool m_reported = false; // this showing has sent saved() or cancelled()
    Ui::SaveFile* ui;
    QString m_folder;
};
