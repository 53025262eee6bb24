#pragma once

#include "CableList.h"
#include "LineStore.h"
#include "fill/FillTable.h"
#include "fill/TableFill.h"
#include "model/DeviceConfig.h"

#include <QFutureWatcher>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>

class QComboBox;
class QFileSystemWatcher;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The set-up part of the production window: which saved configuration goes out (the main
// window's file by default, else the one used last) or which job of the line database, the
// cables, the table of fields, the record file, lot, operator and the batch target. It
// checks what the operator typed; the window starts the station with it. What was chosen
// stays chosen from run to run: only the operator changes it. Lot and operator start empty
// with every program start, so that nobody works under the last shift's names.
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
        // A table of fields: each unit takes a row, filled in when its unit starts (every
        // row was checked already).
        std::optional<FillTable> table;
        QSet<int> done; // rows the record shows done good already
        // A job on the line database instead of a file and a table: the job holds the
        // configuration and the rows, read when the station starts (off the window's thread).
        struct Line {
            QString url; // as typed, password and all: never shown, logged or remembered
            QString job;
            QString station; // this station's name on the line
        };
        std::optional<Line> line;
    };
    // The jobs of the line database, read off the window's thread.
    struct JobList {
        QString url;
        QList<LineStore::JobLine> jobs;
        QString problem; // why there is no list; empty when there is one
    };
    // A table checked against the configuration and the record, off the window's thread.
    struct TableCheck {
        QString stamp; // what was checked (files, sizes, times, the configuration's SHA-256)
        std::optional<FillTable> table;
        QSet<int> done;
        int notInTable = 0; // rows the record shows done that this table lacks
        int unitBytes = 0; // bytes per unit of the longest row
        QStringList fields; // the configuration's fields, in order
        QString problem; // why the table cannot be used, whole; empty when it can
        // "40 rows; fields {camera}, {site}; the next unit takes row 3"
        QString summary() const;
        int nextRow() const; // the first row not done; 0 when none is left
    };

    explicit StationSetup(Sources sources, QWidget* parent = nullptr);

    // Reads the configuration folder and the ports again. The choice stays; if the main
    // window has another file open since the set-up last looked, the operator is asked.
    void refresh();
    // The chosen configuration as it is on the disk now, shown with its figures.
    void showChosenConfiguration();
    // Checks what was typed; on a problem the operator is told (a message box) and
    // nothing is returned. Nothing is returned either while the table is being checked:
    // startRequested() comes again once the check is in.
    std::optional<Choice> choice();
    // Chooses a configuration file, as the operator would (false: not a configuration in
    // the list and not readable).
    bool chooseConfiguration(const QString& path);
    QString chosenConfiguration() const { return chosenPath(); }
    // The last table check (empty before the first).
    const std::optional<TableCheck>& tableCheck() const { return m_check; }
    bool isCheckingTable() const { return m_watcher.isRunning(); }
    // True when the chosen configuration is the main window's and it has unsaved edits.
    bool chosenNeedsSave() const;
    void remember() const;
    // The station takes a job of the line database, not a file.
    bool isJob() const;
    // The connection to the line database as it is used (TQ480VNX_DB's password, shown
    // taken out, comes back here).
    QString databaseUrl() const;
    // Something under way that Start waits for ("connecting to the line database…"), shown
    // by the Start button, which is off meanwhile; empty: nothing.
    void setBusy(const QString& text);
    // Reads the line database's jobs again (off the window's thread).
    void listJobs();
    bool isListingJobs() const { return m_jobsWatcher.isRunning(); }
    static JobList readJobs(const QString& url);
    // A connection as the set-up shows it: the password, if any, masked.
    static QString masked(const QString& url);

    CableList* cables() const { return m_cables; }
    // The record file production goes to by default, in the records folder beside the
    // configurations: a table's own (<table name>.jsonl), so that a table carried over to
    // the next day goes on where it stood; without a table a dated file.
    static QString defaultRecordPath(const QString& tablePath = QString());
    // A job's record: named after the job, so that the station's next start on it finds the
    // ends of the units its last run left in doubt.
    static QString jobRecordPath(const QString& job);
    // Reads the table and checks every row against the configuration, a row at a time, and
    // which rows the record shows done (by their key): the work the set-up gives to a worker
    // thread.
    static TableCheck checkTable(const QString& stamp, const QString& tablePath, const DeviceConfig& config,
        const QString& configName, const QString& recordPath);
    // Why a lot or operator text is refused, or empty when it is fine.
    static QString textProblem(const QString& what, const QString& text);

Q_SIGNALS:
    void startRequested();

private:
    QString chosenPath() const;
    void selectPath(const QString& path);
    // Files, sizes and times of what a table check reads: a check is current while it holds.
    QString tableStamp() const;
    void checkTableNow();
    void tableChecked();
    void showTableCheck();
    void followDefaultRecord();
    void showSource();
    void jobsListed();
    void showJobInfo();
    void showDatabaseHint();
    // Takes the password out of sight once the connection is typed.
    void maskPassword();

    Sources m_sources;
    QFormLayout* m_form = nullptr;
    QRadioButton* m_fileSource = nullptr;
    QRadioButton* m_jobSource = nullptr;
    QLineEdit* m_database = nullptr;
    QLabel* m_databaseHint = nullptr;
    QComboBox* m_job = nullptr;
    QLabel* m_jobInfo = nullptr;
    QLineEdit* m_stationName = nullptr;
    QLabel* m_busy = nullptr;
    // A connection given with a password (typed, or TQ480VNX_DB) is shown with the password
    // masked; the field's text then stands for the whole connection, kept here only.
    QString m_secretUrl;
    QString m_maskedUrl;
    QFutureWatcher<JobList> m_jobsWatcher;
    QTimer m_relist; // a connection being typed is tried once the typing pauses
    std::optional<JobList> m_jobList;
    QComboBox* m_config = nullptr;
    QLabel* m_configInfo = nullptr;
    CableList* m_cables = nullptr;
    QLineEdit* m_record = nullptr;
    QLineEdit* m_table = nullptr;
    QLineEdit* m_lot = nullptr;
    QLineEdit* m_operator = nullptr;
    QSpinBox* m_target = nullptr;
    QLabel* m_tableInfo = nullptr;
    QPushButton* m_start = nullptr;
    std::optional<DeviceConfig> m_loaded;
    QString m_loadedSha;
    QString m_chosen; // the configuration the operator has (or had by default)
    bool m_looked = false; // the first look chooses by default; later ones keep m_chosen
    QString m_mainFileSeen; // the main window's file when the set-up last looked
    QString m_recordDefault; // the record the set-up named last; one the operator names stays
    QFutureWatcher<TableCheck> m_watcher;
    QFileSystemWatcher* m_tableWatch = nullptr;
    QTimer m_recheck; // a table changed on the disk is checked again shortly after
    std::optional<TableCheck> m_check;
    bool m_startWhenChecked = false;
};
