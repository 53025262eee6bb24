#pragma once

#include "CableList.h"
#include "fill/FillTable.h"
#include "fill/TableFill.h"
#include "model/DeviceConfig.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The set-up part of the production window: which saved configuration goes out (the main
// window's file by default), the cables, the record file, lot, operator and the batch
// target. It checks what the operator typed; the window starts the station with it.
class StationSetup : public QWidget {
    Q_OBJECT

public:
    // What the set-up learns from the rest of the program.
    struct Sources {
        std::function<QString()> currentFile; // the main window's file, or empty
        std::function<bool()> hasUnsavedEdits; // the main window differs from its file
        std::function<QList<CableList::Port>()> ports; // the ports numbered now
        std::function<void()> rescanPorts; // numbers the ports afresh
    };
    // Everything the station needs to start.
    struct Choice {
        QString configPath;
        QString configName; // demo.ovl
        DeviceConfig config;
        QString sha256;
        int bytesPerUnit = 0;
        QList<CableList::Cable> cables;
        QString recordPath;
        QString lot;
        QString operatorName;
        int target = 0; // good units wanted; 0: none
        // A table of fields: each unit takes a row (filled in and checked already).
        std::optional<FillTable> table;
        QList<TableFill::Filled> rows;
    };

    explicit StationSetup(Sources sources, QWidget* parent = nullptr);

    // Reads the configuration folder and the ports again; the main window's file is chosen.
    void refresh();
    // The chosen configuration as it is on the disk now, shown with its figures.
    void showChosenConfiguration();
    // Checks what was typed; on a problem the operator is told (a message box) and
    // nothing is returned.
    std::optional<Choice> choice();
    // True when the chosen configuration is the main window's and it has unsaved edits.
    bool chosenNeedsSave() const;
    void remember() const;

    CableList* cables() const { return m_cables; }
    // The record file a day's production goes to by default: a dated file in the records
    // folder beside the configurations.
    static QString defaultRecordPath();
    // Why a lot or operator text is refused, or empty when it is fine.
    static QString textProblem(const QString& what, const QString& text);

Q_SIGNALS:
    void startRequested();

private:
    QString chosenPath() const;

    Sources m_sources;
    QComboBox* m_config = nullptr;
    QLabel* m_configInfo = nullptr;
    CableList* m_cables = nullptr;
    QLineEdit* m_record = nullptr;
    QLineEdit* m_table = nullptr;
    QLineEdit* m_lot = nullptr;
    QLineEdit* m_operator = nullptr;
    QSpinBox* m_target = nullptr;
    QPushButton* m_start = nullptr;
    std::optional<DeviceConfig> m_loaded;
};
