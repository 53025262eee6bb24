#pragma once

#include "model/DeviceConfig.h"

#include <QWidget>
#include <optional>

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

    // The configuration that a save writes: as it was when the save was asked for.
    void setSnapshot(const DeviceConfig& config) { m_snapshot = config; }

    void getFileList();
    void PatternSelector_Click(int index);
    void SaveNew_Click();
    QString configFolder() const { return m_folder; }

Q_SIGNALS:
    // The snapshot is now in path, which the file state names.
    void saved(const QString& path);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Saves under name; shows the reason and returns false when that fails.
    bool saveAs(const QString& name);
    void resetChoice();

    FileState& m_files;
    std::optional<DeviceConfig> m_snapshot;
    Ui::SaveFile* ui;
    QString m_folder;
};
