/*
 * Builds the production station's set-up form, where the operator chooses where the program comes
 * from (a saved configuration file, or a job on a PostgreSQL line database), the cables, a record
 * file, an optional table of per-unit fields, a lot, an operator and a target of good units.
 * choice() turns the form into a Choice, or shows a message and refuses. Two slow steps run on
 * worker threads through QFutureWatchers: reading the database's jobs, and checking the table
 * against the loaded configuration and the record file. Each result carries the url or stamp it
 * was made from, so a result that no longer matches the form is shown and then redone. Single-shot
 * timers merge bursts of edits and retry while a worker is still busy. refresh() rebuilds the
 * configuration list from the main window's file and the configuration folder, and remember()
 * stores the form in the settings without a database password.
 */
#include "StationSetup.h"

#include "LineStation.h"

#include "ui/common/MessageBox.h"
#include "ui/common/RememberedPort.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "station/Station.h"
#include "station/TableWorkSource.h"
#include "station/UnitWork.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString SetupTitle = QStringLiteral("Production Station");
// Settings keys that remember() writes and the constructor and refresh() read back; the source is
// stored as the word job or file.
const QString TargetKey = QStringLiteral("station/target");
const QString ConfigKey = QStringLiteral("station/configuration");
const QString TableKey = QStringLiteral("station/table");
const QString SourceKey = QStringLiteral("station/source");
const QString DatabaseKey = QStringLiteral("station/database");
const QString JobKey = QStringLiteral("station/job");
const QString LineNameKey = QStringLiteral("station/lineName");
// Shown under the connection row; showDatabaseHint() adds a warning to it when the field holds a
// password.
const QString DatabaseHint = QStringLiteral(
    "A libpq connection string (host=db.plant dbname=line user=line_station) or URL; TQ480VNX_DB fills it in. "
    "Passwords belong in ~/.pgpass (mode 0600), not here: the set-up remembers the connection without its "
    "password.");

// Identifies a file's state on disk as its absolute path, size and modification time in
// milliseconds, so a table or record that is written, replaced or created gives a new stamp. A
// missing file gives size -1 and time 0, so it still differs from any existing file.
QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.exists() ? info.size() : -1)
        .arg(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0);
}
} // namespace

// Builds every row, wires the signals, and only then restores the remembered table and source, so
// that restoring them runs the same handlers as an operator's edit would.
StationSetup::StationSetup(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("StationSetup"));
    auto* form = new QFormLayout;
    m_form = form;
    // Read once here for the initial values; remember() writes through its own settings object.
    const QSettings s = RememberedPort::settings();

    // A file of this computer, or a job the stations of a line share on PostgreSQL.
    m_fileSource = new QRadioButton(QStringLiteral("a configuration &file"));
    m_fileSource->setObjectName(QStringLiteral("FileSource"));
    m_jobSource = new QRadioButton(QStringLiteral("a job on the line &database"));
    m_jobSource->setObjectName(QStringLiteral("JobSource"));
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(m_fileSource);
    sourceRow->addWidget(m_jobSource);
    sourceRow->addStretch(1);
    form->addRow(QStringLiteral("Program from:"), sourceRow);

    m_config = new QComboBox;
    m_config->setObjectName(QStringLiteral("ConfigChooser"));
    m_configInfo = new QLabel;
    m_configInfo->setObjectName(QStringLiteral("ConfigInfo"));
    m_configInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_configInfo->setWordWrap(true);
    form->addRow(QStringLiteral("&Configuration:"), m_config);
    form->addRow(QString(), m_configInfo);

    // The job's rows: the connection (a password in it is used, never shown or kept), the
    // job, and this station's name among the line's.
    const QString env = qEnvironmentVariable("TQ480VNX_DB");
    // An empty remembered value falls back to the environment variable too, which may itself be
    // empty.
    QString url = s.value(DatabaseKey).toString();
    // The connection remembered without TQ480VNX_DB's password is TQ480VNX_DB's.
    if (url.isEmpty() || (LineStation::holdsPassword(env) && url == LineStore::redacted(env)))
        url = env;
    m_database = new QLineEdit(url);
    // Called before the field is first shown, so a password taken from the environment appears
    // only in masked form; m_secretUrl keeps the real connection for databaseUrl().
    maskPassword();
    m_database->setObjectName(QStringLiteral("DatabaseUrl"));
    m_database->setPlaceholderText(QStringLiteral("host=db.plant dbname=line user=line_station"));
    m_database->setAccessibleName(QStringLiteral("Connection to the line database"));
    auto* databaseLabel = new QLabel(QStringLiteral("Connect&ion:"));
    databaseLabel->setBuddy(m_database);
    form->addRow(databaseLabel, m_database);
    m_databaseHint = new QLabel;
    m_databaseHint->setObjectName(QStringLiteral("DatabaseHint"));
    m_databaseHint->setWordWrap(true);
    form->addRow(QString(), m_databaseHint);
    m_job = new QComboBox;
    m_job->setObjectName(QStringLiteral("JobChooser"));
    m_job->setEditable(true);
    // With NoInsert, a typed name is never added to the list: the list holds only names read from
    // the database in jobsListed(), while the typed text is what choice() uses.
    m_job->setInsertPolicy(QComboBox::NoInsert);
    m_job->setAccessibleName(QStringLiteral("Job"));
    // Restored before any job list arrives; jobsListed() puts this text back after it refills the
    // list.
    m_job->setEditText(s.value(JobKey).toString());
    auto* refreshJobs = new QPushButton(QStringLiteral("R&efresh"));
    refreshJobs->setObjectName(QStringLiteral("RefreshJobs"));
    refreshJobs->setToolTip(QStringLiteral("Read the jobs of the line database again"));
    auto* jobRow = new QHBoxLayout;
    jobRow->addWidget(m_job, 1);
    jobRow->addWidget(refreshJobs);
    auto* jobLabel = new QLabel(QStringLiteral("&Job:"));
    jobLabel->setBuddy(m_job);
    form->addRow(jobLabel, jobRow);
    m_jobInfo = new QLabel;
    m_jobInfo->setObjectName(QStringLiteral("JobInfo"));
    m_jobInfo->setWordWrap(true);
    m_jobInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), m_jobInfo);
    // Defaults to this computer's host name until a name has been remembered.
    m_stationName = new QLineEdit(s.value(LineNameKey, QSysInfo::machineHostName()).toString());
    m_stationName->setObjectName(QStringLiteral("StationName"));
    m_stationName->setMaxLength(Station::MaxWordsLength);
    m_stationName->setAccessibleName(QStringLiteral("This station's name on the line"));
    auto* stationLabel = new QLabel(QStringLiteral("Station &name:"));
    stationLabel->setBuddy(m_stationName);
    form->addRow(stationLabel, m_stationName);

    m_cables = new CableList;
    auto* rescan = new QPushButton(QStringLiteral("&Rescan ports"));
    rescan->setObjectName(QStringLiteral("RescanPorts"));
    auto* cableBox = new QVBoxLayout;
    cableBox->addWidget(m_cables);
    auto* cableHint = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("Tick the cables to use (Space); type a label for each (F2)."));
    hint->setWordWrap(true);
    cableHint->addWidget(hint, 1);
    cableHint->addWidget(rescan);
    cableBox->addLayout(cableHint);
    auto* cablesLabel = new QLabel(QStringLiteral("C&ables:"));
    cablesLabel->setBuddy(m_cables);
    form->addRow(cablesLabel, cableBox);

    // m_recordDefault is what followDefaultRecord() compares with: while the field still holds it,
    // the record follows the table, job and day; once the operator types another path, that path
    // stays.
    m_recordDefault = defaultRecordPath();
    m_record = new QLineEdit(m_recordDefault);
    m_record->setObjectName(QStringLiteral("RecordFile"));
    auto* change = new QPushButton(QStringLiteral("C&hange\u2026"));
    change->setObjectName(QStringLiteral("ChangeRecord"));
    auto* recordRow = new QHBoxLayout;
    recordRow->addWidget(m_record, 1);
    recordRow->addWidget(change);
    auto* recordLabel = new QLabel(QStringLiteral("Rec&ord file:"));
    recordLabel->setBuddy(m_record);
    form->addRow(recordLabel, recordRow);

    // A table of fields: each unit its own row ({camera} in a string takes the column camera).
    m_table = new QLineEdit;
    m_table->setObjectName(QStringLiteral("TableFile"));
    m_table->setPlaceholderText(QStringLiteral("none: every unit gets the same strings"));
    m_table->setAccessibleName(QStringLiteral("Table of fields"));
    auto* browseTable = new QPushButton(QStringLiteral("&Browse\u2026"));
    browseTable->setObjectName(QStringLiteral("BrowseTable"));
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(m_table, 1);
    tableRow->addWidget(browseTable);
    auto* tableLabel = new QLabel(QStringLiteral("Fields from a &table:"));
    tableLabel->setBuddy(m_table);
    form->addRow(tableLabel, tableRow);
    m_tableInfo = new QLabel;
    m_tableInfo->setObjectName(QStringLiteral("TableInfo"));
    m_tableInfo->setWordWrap(true);
    m_tableInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), m_tableInfo);
    connect(browseTable, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Table of fields"), m_table->text(),
            QStringLiteral("Tables (*.csv *.tsv);;All files (*)"));
        // A cancelled dialog returns an empty path, which leaves the table as it was.
        if (!path.isEmpty())
            m_table->setText(path);
    });

    // Printable text only, at most 64 characters: it goes into every record line.
    const auto printable = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x00-\\x1f\\x7f]{0,%1}").arg(Station::MaxWordsLength)), this);
    // The shared validator rejects control characters (0x00 to 0x1f and 0x7f) and anything past
    // MaxWordsLength while the operator types; choice() checks both fields again through
    // textProblem().
    m_lot = new QLineEdit;
    m_lot->setObjectName(QStringLiteral("Lot"));
    m_lot->setMaxLength(Station::MaxWordsLength);
    m_lot->setValidator(printable);
    m_operator = new QLineEdit;
    m_operator->setObjectName(QStringLiteral("Operator"));
    m_operator->setMaxLength(Station::MaxWordsLength);
    m_operator->setValidator(printable);
    form->addRow(QStringLiteral("&Lot:"), m_lot);
    form->addRow(QStringLiteral("O&perator:"), m_operator);

    m_target = new QSpinBox;
    m_target->setObjectName(QStringLiteral("Target"));
    // A value of 0 is displayed as none by the special value text, so there is no separate switch
    // for "no target".
    m_target->setRange(0, 1000000);
    m_target->setSpecialValueText(QStringLiteral("none"));
    m_target->setValue(s.value(TargetKey, 0).toInt());
    m_target->setAccessibleName(QStringLiteral("Good units wanted"));
    form->addRow(QStringLiteral("&Good units wanted:"), m_target);

    m_start = new QPushButton(QStringLiteral("&Start"));
    m_start->setObjectName(QStringLiteral("StartButton"));
    m_start->setDefault(true);
    // Shows the text given to setBusy(); Start stays disabled while it is not empty.
    m_busy = new QLabel;
    m_busy->setObjectName(QStringLiteral("SetupBusy"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_busy);
    buttons->addWidget(m_start);

    // The form scrolls on a low screen (a job's rows make it taller); Start stays in sight.
    auto* formHolder = new QWidget;
    formHolder->setObjectName(QStringLiteral("SetupForm"));
    form->setContentsMargins(0, 0, 0, 0);
    formHolder->setLayout(form);
    auto* scroll = new QScrollArea;
    scroll->setWidget(formHolder);
    // Lets the form take the scroll area's full width instead of keeping its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QVBoxLayout(this);
    page->addWidget(scroll, 1);
    page->addLayout(buttons);

    // The table is checked on a worker thread whenever it, the configuration or the record
    // changes, and again when its file grows, so that Start never waits on a large table.
    m_tableWatch = new QFileSystemWatcher(this);
    // Single-shot and restarted on every change: several edits within 250 ms lead to one check
    // only.
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(250);
    connect(&m_recheck, &QTimer::timeout, this, &StationSetup::checkTableNow);
    // A write to the watched table restarts the same timer, so a file that is still being written
    // is checked once it has been quiet for 250 ms.
    connect(m_tableWatch, &QFileSystemWatcher::fileChanged, this, [this] { m_recheck.start(); });
    connect(&m_watcher, &QFutureWatcher<TableCheck>::finished, this, &StationSetup::tableChecked);
    // A new table name can change the default record name, and that record is part of the check,
    // so both are updated.
    connect(m_table, &QLineEdit::textChanged, this, [this] {
        followDefaultRecord();
        m_recheck.start();
    });
    connect(m_record, &QLineEdit::textChanged, this, [this] { m_recheck.start(); });
    // Set after the textChanged connection above, so the remembered table also gets its default
    // record and a check.
    m_table->setText(s.value(TableKey).toString());

    // m_chosen follows the operator's pick; reloading the configuration sets m_loaded and
    // m_loadedSha, which the table check needs and which its stamp includes.
    connect(m_config, &QComboBox::currentIndexChanged, this, [this] {
        m_chosen = chosenPath();
        showChosenConfiguration();
        m_recheck.start();
    });
    // Ticks and labels are remembered first, so that they survive the port list being rebuilt;
    // without a ports source the list becomes empty.
    connect(rescan, &QPushButton::clicked, this, [this] {
        remember();
        if (m_sources.rescanPorts)
            m_sources.rescanPorts();
        m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
    });
    connect(change, &QPushButton::clicked, this, [this] {
        // An existing record file raises no overwrite question: the table check reads an existing
        // record for the rows already done.
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record file"), m_record->text(),
            QStringLiteral("Production records (*.jsonl)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            m_record->setText(path);
    });
    // The click itself checks nothing; choice() does the checking.
    connect(m_start, &QPushButton::clicked, this, &StationSetup::startRequested);

    // The jobs are read on a worker thread: a database that does not answer never holds the window.
    m_relist.setSingleShot(true);
    // Waits 600 ms after the last keystroke, so each character typed does not open another
    // database connection.
    m_relist.setInterval(600);
    connect(&m_relist, &QTimer::timeout, this, &StationSetup::listJobs);
    connect(&m_jobsWatcher, &QFutureWatcher<JobList>::finished, this, &StationSetup::jobsListed);
    // Masks a typed password once the operator leaves the field or presses Enter.
    connect(m_database, &QLineEdit::editingFinished, this, &StationSetup::maskPassword);
    connect(m_database, &QLineEdit::textChanged, this, [this] {
        showDatabaseHint();
        // The job list is re-read only in job mode; in file mode the connection is only edited.
        if (isJob())
            m_relist.start();
    });
    connect(refreshJobs, &QPushButton::clicked, this, &StationSetup::listJobs);
    // A job's record file is named after the job, so the default record follows the job's name.
    connect(m_job, &QComboBox::currentTextChanged, this, [this] {
        showJobInfo();
        followDefaultRecord();
    });
    // toggled fires both when the job radio is checked and when it is unchecked. Jobs are read
    // only when job mode is on and there is no list yet for the current connection.
    connect(m_jobSource, &QRadioButton::toggled, this, [this] {
        showSource();
        followDefaultRecord();
        if (isJob() && (!m_jobList || m_jobList->url != databaseUrl()))
            listJobs();
    });
    (s.value(SourceKey).toString() == QLatin1String("job") ? m_jobSource : m_fileSource)->setChecked(true);
    // Brings the hint and the visible rows in line with the restored values; refresh() then fills
    // the configuration list, the record, the table check and the cables.
    showDatabaseHint();
    showSource();
    refresh();
}

bool StationSetup::isJob() const
{
    return m_jobSource->isChecked();
}

// The field shows the masked connection. While its text still equals that mask, the real
// connection with its password is returned; any edit gives the trimmed typed text instead, and the
// stored secret is no longer used.
QString StationSetup::databaseUrl() const
{
    const QString typed = m_database->text().trimmed();
    return !m_secretUrl.isEmpty() && typed == m_maskedUrl ? m_secretUrl : typed;
}

// A connection without a password comes back unchanged. One with a password comes back as its
// redacted form followed by six bullet characters as the password, so the field still shows that a
// password is set.
QString StationSetup::masked(const QString& url)
{
    if (!LineStation::holdsPassword(url))
        return url;
    return LineStore::redacted(url) + QStringLiteral(" password=\u2022\u2022\u2022\u2022\u2022\u2022");
}

// Returns early when the field already shows the mask or holds no password. Otherwise it keeps the
// real text and shows the mask. The setText emits textChanged, which may start a relist;
// databaseUrl() then still yields the same connection.
void StationSetup::maskPassword()
{
    const QString typed = m_database->text().trimmed();
    if (typed == m_maskedUrl || !LineStation::holdsPassword(typed))
        return;
    m_secretUrl = typed;
    m_maskedUrl = masked(typed);
    m_database->setText(m_maskedUrl);
}

// The configuration rows belong to file mode; the connection, job and station rows belong to job
// mode. Cables, record, lot, operator and target are always visible.
void StationSetup::showSource()
{
    const bool job = isJob();
    for (QWidget* w : { static_cast<QWidget*>(m_config), static_cast<QWidget*>(m_configInfo) })
        m_form->setRowVisible(w, !job);
    for (QWidget* w : { static_cast<QWidget*>(m_database), static_cast<QWidget*>(m_databaseHint),
             static_cast<QWidget*>(m_jobInfo), static_cast<QWidget*>(m_stationName) })
        m_form->setRowVisible(w, job);
    // The job and table rows have layouts as their fields rather than widgets, so
    // setRowVisible(widget) cannot reach them; their rows are found by searching each field layout
    // for the widget.
    for (int row = 0; row < m_form->rowCount(); ++row) {
        QLayoutItem* field = m_form->itemAt(row, QFormLayout::FieldRole);
        if (field && field->layout() && field->layout()->indexOf(m_job) >= 0)
            m_form->setRowVisible(row, job);
        if (field && field->layout() && field->layout()->indexOf(m_table) >= 0)
            m_form->setRowVisible(row, !job);
    }
    // The table's result line is shown only in file mode, and only when a table is named.
    m_form->setRowVisible(m_tableInfo, !job && !m_table->text().trimmed().isEmpty());
}

void StationSetup::showDatabaseHint()
{
    QString text = DatabaseHint;
    if (LineStation::holdsPassword(m_database->text()))
        text += QStringLiteral("\nThis connection holds a password: it is used, never shown or remembered. Put "
                               "it in ~/.pgpass instead.");
    m_databaseHint->setText(text);
}

// Runs on a worker thread and touches no widget. The connection it read is returned with the
// result, so that jobsListed() can tell whether the result is stale. On failure the job list is
// empty and problem holds the error.
StationSetup::JobList StationSetup::readJobs(const QString& url)
{
    JobList list;
    list.url = url;
    QString error;
    const auto jobs = LineStation::jobs(url, &error);
    if (jobs)
        list.jobs = *jobs;
    else
        list.problem = error;
    return list;
}

// Stops the pending debounce first. With no connection, the old list is dropped. While a read is
// still running, the timer is started again, so another attempt follows 600 ms later, and again
// for as long as the worker stays busy.
void StationSetup::listJobs()
{
    m_relist.stop();
    const QString url = databaseUrl();
    if (url.isEmpty()) {
        m_jobList.reset();
        showJobInfo();
        return;
    }
    if (m_jobsWatcher.isRunning()) {
        m_relist.start(); // once this one is in
        return;
    }
    m_jobInfo->setText(QStringLiteral("reading the jobs of the line database\u2026"));
    m_jobsWatcher.setFuture(QtConcurrent::run(&StationSetup::readJobs, url));
}

// The result is stored even when stale, and then read again for the new connection.
void StationSetup::jobsListed()
{
    m_jobList = m_jobsWatcher.result();
    if (m_jobList->url != databaseUrl()) {
        listJobs(); // the connection changed meanwhile
        return;
    }
    const QString typed = m_job->currentText();
    {
        // Signals are blocked while the combo is refilled, so that clear() and addItem() do not
        // run showJobInfo() and followDefaultRecord() for every item; showJobInfo() runs once
        // afterwards.
        const QSignalBlocker quiet(m_job);
        m_job->clear();
        for (const LineStore::JobLine& j : std::as_const(m_jobList->jobs))
            m_job->addItem(j.name);
        const int at = m_job->findText(typed);
        if (at >= 0)
            m_job->setCurrentIndex(at);
        // clear() also empties the edit text, so the operator's text is put back even when no
        // listed job has that name.
        m_job->setEditText(typed);
    }
    showJobInfo();
}

// Checks in order: no connection, a read still running (the reading message stays), no list, a
// read error, a matching job. For example, a job of file a.cfg with 3 of 10 rows done and a
// goodTarget of 0 shows "a.cfg — 3 of 10 rows done; made " followed by its created value.
void StationSetup::showJobInfo()
{
    if (databaseUrl().isEmpty()) {
        m_jobInfo->setText(QStringLiteral("Give the connection to the line database."));
        return;
    }
    if (m_jobsWatcher.isRunning())
        return;
    if (!m_jobList) {
        m_jobInfo->clear();
        return;
    }
    if (!m_jobList->problem.isEmpty()) {
        m_jobInfo->setText(QStringLiteral("The jobs cannot be read: %1").arg(m_jobList->problem));
        return;
    }
    const QString name = m_job->currentText().trimmed();
    for (const LineStore::JobLine& j : std::as_const(m_jobList->jobs))
        if (j.name == name) {
            QString text = QStringLiteral("%1 \u2014 %2 of %3 rows done").arg(j.file).arg(j.done).arg(j.rows);
            if (j.goodTarget > 0)
                text += QStringLiteral(", %1 good units wanted").arg(j.goodTarget);
            m_jobInfo->setText(text + QStringLiteral("; made %1").arg(j.created));
            return;
        }
    // If no job matches, there are three cases: an empty database, no name typed (the number of
    // jobs is shown), or an unknown name.
    m_jobInfo->setText(m_jobList->jobs.isEmpty()
            ? QStringLiteral("The line database holds no jobs yet.")
            : name.isEmpty() ? QStringLiteral("%1 jobs on the line database: choose one.").arg(m_jobList->jobs.size())
                             : QStringLiteral("No job named %1 on the line database.").arg(name));
}

// An empty text clears the busy label and enables Start; any other text disables Start.
void StationSetup::setBusy(const QString& text)
{
    m_busy->setText(text);
    m_start->setEnabled(text.isEmpty());
}

// Records go into a records folder beside the configuration folder. The file is named after the
// table's complete base name (table /x/lot7.orders.csv gives lot7.orders.jsonl), or after today's
// date as yyyy-MM-dd when there is no table.
QString StationSetup::defaultRecordPath(const QString& tablePath)
{
    QDir configs(ConfigFile::ConfigFolder());
    const QString records = QDir::cleanPath(configs.filePath(QStringLiteral("../records")));
    const QString name
        = tablePath.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : QFileInfo(tablePath).completeBaseName();
    return QDir(records).filePath(name + QStringLiteral(".jsonl"));
}

// Every character except letters, digits, '-', '_', '.' and space becomes '_'. So "A/B" gives "job
// A_B.jsonl", an empty name gives "job job.jsonl", and ".x" gives "job job.x.jsonl", so the name
// never starts with a dot.
QString StationSetup::jobRecordPath(const QString& job)
{
    // A job's name may hold any character: the file's name keeps the harmless ones.
    QString name;
    for (const QChar c : job)
        name += c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u' ' ? c : QChar(u'_');
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("job"));
    // The file goes in the same folder as the default record path.
    return QFileInfo(defaultRecordPath()).dir().filePath(QStringLiteral("job %1.jsonl").arg(name));
}

// Decides which configuration to keep, rebuilds the list, and then re-derives everything that
// depends on the choice.
void StationSetup::refresh()
{
    const QString current = m_sources.currentFile ? m_sources.currentFile() : QString();
    // std::exchange marks the set-up as looked at and returns the previous flag, so the first-look
    // branch runs once only.
    const bool firstLook = !std::exchange(m_looked, true);
    QString keep = m_chosen;
    // On the first look, the main window's file wins. Failing that, the remembered configuration
    // is used, but only when the main window has no unsaved edits, because then its unsaved entry
    // should stay chosen.
    if (firstLook) {
        keep = current;
        if (keep.isEmpty() && !(m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits()))
            keep = RememberedPort::settings().value(ConfigKey).toString();
    } else if (m_chosen.isEmpty()) {
        // The main window's configuration, not saved when it was chosen: saved now, it is
        // this file.
        keep = current;
    } else if (!current.isEmpty() && current != m_mainFileSeen
        && QFileInfo(current).canonicalFilePath() != QFileInfo(m_chosen).canonicalFilePath()) {
        // The main window has another file open since: the set-up keeps what the operator
        // had, unless the operator says otherwise.
        const auto answer = MessageBox::show(
            QStringLiteral("The main window has %1 open now. The set-up keeps %2, as the last run had it.\n\n"
                           "Program %1 from now on?")
                .arg(QFileInfo(current).fileName(), QFileInfo(m_chosen).fileName()),
            SetupTitle, MessageBox::Buttons::YesNo, MessageBox::Answer::No);
        if (answer == MessageBox::Answer::Yes)
            keep = current;
    }
    // Remembered so that the question above is asked only once for each newly opened file in the
    // main window.
    m_mainFileSeen = current;
    {
        // Blocked so that rebuilding the list does not fire currentIndexChanged; m_chosen and the
        // configuration text are updated explicitly after it.
        const QSignalBlocker quiet(m_config);
        m_config->clear();
        // The first entry is the main window's file, or, when it is unsaved, an entry with empty
        // data; an empty chosenPath() stands for that unsaved entry.
        if (!current.isEmpty())
            m_config->addItem(
                QStringLiteral("%1 (open in the main window)").arg(QFileInfo(current).fileName()), current);
        else if (m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits())
            m_config->addItem(QStringLiteral("the main window's configuration (not saved yet)"), QString());
        const QString folder = ConfigFile::ConfigFolder();
        for (const QString& name : ConfigFile::configNames(folder)) {
            const QString path = QDir(folder).filePath(name + ConfigFile::Extension);
            // The main window's file is skipped in the folder listing so that it is not listed
            // twice; when there is no main window file, every folder file is listed.
            if (QFileInfo(path).canonicalFilePath() != QFileInfo(current).canonicalFilePath() || current.isEmpty())
                m_config->addItem(name + ConfigFile::Extension, path);
        }
        // Index 0 stays selected when selectPath() finds nothing to keep.
        m_config->setCurrentIndex(0);
        selectPath(keep);
        m_chosen = chosenPath();
    }
    showChosenConfiguration();
    followDefaultRecord();
    // The check runs at once rather than through the timer, because the configuration and the
    // record may both have changed.
    checkTableNow();
    // A job's rows done change with the line's work.
    if (isJob() && !m_jobsWatcher.isRunning())
        listJobs();
    // Ticks and labels made since the last look stay.
    m_cables->remember();
    m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
}

// For example, with no table, the field holds the dated default; if a table lot7.csv is then
// named, both the field and m_recordDefault become lot7.jsonl in the records folder.
void StationSetup::followDefaultRecord()
{
    // A record the operator named stays; the default one follows the table and the day.
    if (m_record->text() != m_recordDefault)
        return;
    m_recordDefault = isJob() ? jobRecordPath(m_job->currentText().trimmed())
                              : defaultRecordPath(m_table->text().trimmed());
    m_record->setText(m_recordDefault);
}

QString StationSetup::chosenPath() const
{
    return m_config->currentData().toString();
}

// Matching uses the exact string as well as the canonical path, because a missing file has an
// empty canonical path. The entry with empty data (the unsaved configuration) is never matched. A
// missing path that is not listed leaves the selection as it was.
void StationSetup::selectPath(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (int i = 0; i < m_config->count(); ++i) {
        const QString entry = m_config->itemData(i).toString();
        if (!entry.isEmpty() && (entry == path || QFileInfo(entry).canonicalFilePath() == canonical)) {
            m_config->setCurrentIndex(i);
            return;
        }
    }
    // A file outside the configuration folder (given on the command line) joins the list.
    if (QFileInfo::exists(path)) {
        m_config->addItem(QFileInfo(path).fileName(), QFileInfo(path).absoluteFilePath());
        m_config->setCurrentIndex(m_config->count() - 1);
    }
}

// Returns true only when the list now shows that same file; the currentIndexChanged handler may
// already have updated m_chosen.
bool StationSetup::chooseConfiguration(const QString& path)
{
    selectPath(path);
    const bool chosen = QFileInfo(chosenPath()).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
    if (chosen)
        m_chosen = chosenPath();
    return chosen;
}

// Always false in job mode, where the configuration comes from the job. True when the unsaved
// entry is chosen, or when the main window's file at index 0 is chosen while the main window has
// unsaved edits.
bool StationSetup::chosenNeedsSave() const
{
    if (isJob())
        return false;
    const bool mainWindows
        = m_config->currentIndex() == 0 && m_sources.currentFile && chosenPath() == m_sources.currentFile();
    // The count test is needed because an empty list also gives an empty chosenPath().
    const bool unsavedEntry = m_config->count() > 0 && chosenPath().isEmpty();
    return unsavedEntry || (mainWindows && m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits());
}

void StationSetup::showChosenConfiguration()
{
    // Cleared first, so that every early return below leaves no loaded configuration; choice() and
    // checkTableNow() depend on that.
    m_loaded.reset();
    m_loadedSha.clear();
    const QString path = chosenPath();
    if (m_config->count() == 0) {
        m_configInfo->setText(QStringLiteral("No saved configuration yet: save one from the main window first."));
        return;
    }
    if (path.isEmpty()) {
        m_configInfo->setText(QStringLiteral("Not saved yet: Start asks to save it first."));
        return;
    }
    // The file is read on the GUI thread each time the choice changes or Start is pressed.
    const ConfigFile::LoadResult r = ConfigFile::load(path);
    if (r.status != ConfigFile::LoadResult::Status::Ok) {
        m_configInfo->setText(
            QStringLiteral("%1 cannot be read: %2")
                .arg(QFileInfo(path).fileName(),
                    r.status == ConfigFile::LoadResult::Status::Damaged
                        ? QStringLiteral("damaged at line %1, %2").arg(r.damage.line).arg(r.damage.what)
                        : r.reason.isEmpty() ? QStringLiteral("not a configuration file")
                                             : r.reason));
        return;
    }
    m_loaded = r.config;
    // The digest is part of tableStamp(), so loading a configuration with different contents makes
    // an earlier table check stale.
    m_loadedSha = UnitWork::streamSha256(r.config);
    QString text = QStringLiteral("%1 \u2014 %2 bytes per unit\nSHA-256 %3")
                       .arg(QFileInfo(path).fileName())
                       .arg(UploadPlan::progressMax(r.config))
                       .arg(m_loadedSha);
    if (chosenNeedsSave())
        text += QStringLiteral("\nThe main window has changes not saved in this file: Start asks to save them first.");
    m_configInfo->setText(text);
}

// Returns an empty string when the text fits a record line. Otherwise it names the reason: for
// example, 70 characters with a limit of 64 gives the "longer than" message, and a short text with
// a tab gives the printable message.
QString StationSetup::textProblem(const QString& what, const QString& text)
{
    if (Station::fitsRecord(text))
        return {};
    if (text.size() > Station::MaxWordsLength)
        return QStringLiteral("The %1 is longer than %2 characters.").arg(what).arg(Station::MaxWordsLength);
    return QStringLiteral("The %1 may hold printable characters only.").arg(what);
}

// Returns nullopt in two ways: after showing a message, or silently when a fresh table check is
// needed. In the second case tableChecked() emits startRequested again once the check matches.
std::optional<StationSetup::Choice> StationSetup::choice()
{
    const auto refuse = [](const QString& text) {
        MessageBox::show(text, SetupTitle);
        return std::nullopt;
    };
    Choice c;
    if (isJob()) {
        // Masks a password typed without leaving the field; databaseUrl() below still returns the
        // real connection.
        maskPassword();
        // The configuration comes with the job, once the station reaches the database.
        Choice::Line line { databaseUrl(), m_job->currentText().trimmed(), m_stationName->text().trimmed() };
        if (line.url.isEmpty())
            return refuse(QStringLiteral("Give the connection to the line database."));
        if (line.job.isEmpty())
            return refuse(QStringLiteral("Choose the job of the line database to program."));
        if (line.station.isEmpty())
            return refuse(QStringLiteral("Name this station on the line."));
        if (const QString p = textProblem(QStringLiteral("station's name"), line.station); !p.isEmpty())
            return refuse(p);
        c.line = line;
    } else {
        // Re-reads the file at Start, so the Choice holds what is on disk now and not what was
        // read when it was chosen.
        showChosenConfiguration();
        if (!m_loaded)
            return refuse(QStringLiteral("Choose a saved configuration to program.\n\n") + m_configInfo->text());
        c.configPath = chosenPath();
        c.configName = QFileInfo(c.configPath).fileName();
        c.config = *m_loaded;
        c.bytesPerUnit = UploadPlan::progressMax(c.config);
        c.sha256 = UnitWork::streamSha256(c.config);
    }
    c.cables = m_cables->chosen();
    if (c.cables.isEmpty())
        return refuse(QStringLiteral("Tick at least one cable."));
    QStringList labels;
    // Labels must be distinct among the ticked cables, and each must also fit a record line.
    for (const CableList::Cable& cable : std::as_const(c.cables)) {
        if (labels.contains(cable.label))
            return refuse(QStringLiteral("Two cables are labelled \"%1\": give each its own label.").arg(cable.label));
        labels << cable.label;
        if (const QString p = textProblem(QStringLiteral("label of %1").arg(cable.name), cable.label); !p.isEmpty())
            return refuse(p);
    }
    c.recordPath = m_record->text().trimmed();
    if (c.recordPath.isEmpty())
        return refuse(QStringLiteral("Name the record file."));
    c.lot = m_lot->text();
    c.operatorName = m_operator->text();
    // Lot and operator get the same record-line check; an empty lot or operator is accepted.
    for (const auto& [what, text] :
        { std::pair { QStringLiteral("lot"), c.lot }, std::pair { QStringLiteral("operator"), c.operatorName } })
        if (const QString p = textProblem(what, text); !p.isEmpty())
            return refuse(p);
    c.target = m_target->value();
    // Every row filled in and checked before the first unit starts, on the worker thread:
    // a check that is not of what is on the disk now is made, and Start comes again.
    if (!c.line && !m_table->text().trimmed().isEmpty()) {
        if (!m_check || m_check->stamp != tableStamp()) {
            m_startWhenChecked = true;
            checkTableNow();
            return std::nullopt;
        }
        if (!m_check->problem.isEmpty())
            return refuse(m_check->problem);
        c.table = m_check->table;
        c.done = m_check->done;
        // A unitBytes of 0 keeps the configuration's own bytes per unit.
        if (m_check->unitBytes > 0)
            c.bytesPerUnit = m_check->unitBytes; // the longest row's, as every path counts it
    }
    return c;
}

// Empty when no table is named. Otherwise it joins the table's and record's file stamps, the
// chosen path and the configuration digest, so a change to any of the four makes a check stale.
QString StationSetup::tableStamp() const
{
    const QString table = m_table->text().trimmed();
    if (table.isEmpty())
        return {};
    return QStringList { fileStamp(table), fileStamp(m_record->text().trimmed()), chosenPath(), m_loadedSha }.join(
        QLatin1Char('\n'));
}

// Runs on a worker thread with its own copies of the arguments, as QtConcurrent::run stores them.
// The first problem found ends the check: the table cannot be read, it does not fit the
// configuration, or the record cannot be read.
StationSetup::TableCheck StationSetup::checkTable(const QString& stamp, const QString& tablePath,
    const DeviceConfig& config, const QString& configName, const QString& recordPath)
{
    TableCheck check;
    check.stamp = stamp;
    check.fields = TableFill::fieldNames(config);
    // At most this many problems are asked for; if problemCount is 11 and 8 problems come back,
    // the text ends with "and 3 more".
    constexpr int Shown = 8;
    const FillTable::Result read = FillTable::read(tablePath);
    if (!read.table) {
        check.problem = QStringLiteral("The table cannot be used.\n\n") + read.error;
        return check;
    }
    const TableFill::Summary checked = TableFill::check(config, *read.table, Shown);
    if (!checked.ok()) {
        QStringList lines;
        for (const TableFill::Problem& p : checked.problems)
            lines << p.text;
        if (checked.problemCount > lines.size())
            lines << QStringLiteral("and %1 more").arg(checked.problemCount - lines.size());
        check.problem = QStringLiteral("The table does not fit the configuration; nothing was sent.\n\n")
            + lines.join(QLatin1Char('\n'));
        return check;
    }
    QString error;
    // The index over the table's key columns lets the record's lines be matched to table rows,
    // which gives the rows already done and the count of lines matching no row.
    const RowIndex index(*read.table, checked.keyColumns);
    const auto inRecord = TableWorkSource::inRecord(recordPath, configName, index, &error);
    if (!inRecord) {
        check.problem = QStringLiteral("The record file cannot be read.\n\n") + error;
        return check;
    }
    check.table = read.table;
    check.done = inRecord->done;
    check.notInTable = inRecord->notInTable;
    check.unitBytes = checked.unitBytes;
    return check;
}

// For example, 3 rows, one field camera, and row 1 done give "3 rows; field {camera}; the next
// unit takes row 2 (1 done before)".
QString StationSetup::TableCheck::summary() const
{
    if (!problem.isEmpty())
        return problem;
    if (!table)
        return {};
    QStringList names;
    for (const QString& f : fields)
        names << QLatin1Char('{') + f + QLatin1Char('}');
    QString text = QStringLiteral("%1 %2; %3 %4")
                       .arg(table->rowCount())
                       .arg(table->rowCount() == 1 ? "row" : "rows")
                       .arg(names.size() == 1 ? "field" : "fields")
                       .arg(names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
    if (const int next = nextRow())
        text += QStringLiteral("; the next unit takes row %1").arg(next);
    else
        text += QStringLiteral("; all %1 rows are done by the record").arg(table->rowCount());
    if (!done.isEmpty())
        text += QStringLiteral(" (%1 done before)").arg(done.size());
    if (notInTable > 0)
        text += QStringLiteral("\n") + TableWorkSource::notInTableText(notInTable);
    return text;
}

// Rows are numbered from 1; 0 means there is no table or every row is done.
int StationSetup::TableCheck::nextRow() const
{
    if (!table)
        return 0;
    for (int row = 1; row <= table->rowCount(); ++row)
        if (!done.contains(row))
            return row;
    return 0;
}

// Called by the timer or directly. It stops any pending timer, so a direct call replaces it.
void StationSetup::checkTableNow()
{
    m_recheck.stop();
    const QString table = m_table->text().trimmed();
    // Old paths are dropped so that the watcher follows only the table named now, and only if that
    // file exists.
    if (!m_tableWatch->files().isEmpty())
        m_tableWatch->removePaths(m_tableWatch->files());
    if (table.isEmpty()) {
        m_check.reset();
        // With no table, a pending Start no longer waits on a check.
        m_startWhenChecked = false;
        m_form->setRowVisible(m_tableInfo, false);
        return;
    }
    if (QFileInfo::exists(table))
        m_tableWatch->addPath(table);
    m_form->setRowVisible(m_tableInfo, !isJob());
    // One check at a time; the timer retries after 250 ms, and tableChecked() also rechecks a
    // stale result.
    if (m_watcher.isRunning()) {
        m_recheck.start(); // once this one is in
        return;
    }
    const QString stamp = tableStamp();
    // An unchanged stamp reuses the last result instead of reading the files again.
    if (m_check && m_check->stamp == stamp) {
        showTableCheck();
        return;
    }
    if (!m_loaded) {
        m_check.reset();
        m_tableInfo->setText(QStringLiteral("The table is checked once a configuration is chosen."));
        return;
    }
    m_tableInfo->setText(QStringLiteral("checking the table\u2026"));
    m_watcher.setFuture(QtConcurrent::run(&StationSetup::checkTable, stamp, table, *m_loaded,
        QFileInfo(chosenPath()).fileName(), m_record->text().trimmed()));
}

// The result is shown even when stale, and then checked again. m_startWhenChecked stays set across
// that recheck, so the pending Start waits for the fresh result.
void StationSetup::tableChecked()
{
    m_check = m_watcher.result();
    showTableCheck();
    if (m_check->stamp != tableStamp()) {
        checkTableNow(); // the table, the record or the configuration changed meanwhile
        return;
    }
    // Clears the flag while reading it, so one pending Start leads to one startRequested.
    if (std::exchange(m_startWhenChecked, false))
        Q_EMIT startRequested();
}

void StationSetup::showTableCheck()
{
    m_tableInfo->setText(m_check ? m_check->summary() : QString());
}

// The configuration path is written only when a file is chosen, so choosing the unsaved entry
// keeps the configuration remembered earlier.
void StationSetup::remember() const
{
    m_cables->remember();
    QSettings s = RememberedPort::settings();
    s.setValue(TargetKey, m_target->value());
    if (!chosenPath().isEmpty())
        s.setValue(ConfigKey, chosenPath());
    s.setValue(TableKey, m_table->text().trimmed());
    s.setValue(SourceKey, isJob() ? QStringLiteral("job") : QStringLiteral("file"));
    // Never a password: it belongs in ~/.pgpass.
    const QString url = m_database->text().trimmed();
    s.setValue(DatabaseKey, LineStation::holdsPassword(url) ? LineStore::redacted(url) : url);
    s.setValue(JobKey, m_job->currentText().trimmed());
    s.setValue(LineNameKey, m_stationName->text().trimmed());
}
