#include "StationSetup.h"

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
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString SetupTitle = QStringLiteral("Production Station");
const QString TargetKey = QStringLiteral("station/target");
const QString ConfigKey = QStringLiteral("station/configuration");
const QString TableKey = QStringLiteral("station/table");

QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.exists() ? info.size() : -1)
        .arg(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0);
}
} // namespace

StationSetup::StationSetup(Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("StationSetup"));
    auto* form = new QFormLayout;

    m_config = new QComboBox;
    m_config->setObjectName(QStringLiteral("ConfigChooser"));
    m_configInfo = new QLabel;
    m_configInfo->setObjectName(QStringLiteral("ConfigInfo"));
    m_configInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_configInfo->setWordWrap(true);
    form->addRow(QStringLiteral("&Configuration:"), m_config);
    form->addRow(QString(), m_configInfo);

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
        if (!path.isEmpty())
            m_table->setText(path);
    });

    // Printable text only, at most 64 characters: it goes into every record line.
    const auto printable = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x00-\\x1f\\x7f]{0,%1}").arg(Station::MaxWordsLength)), this);
    const QSettings s = RememberedPort::settings();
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
    m_target->setRange(0, 1000000);
    m_target->setSpecialValueText(QStringLiteral("none"));
    m_target->setValue(s.value(TargetKey, 0).toInt());
    m_target->setAccessibleName(QStringLiteral("Good units wanted"));
    form->addRow(QStringLiteral("&Good units wanted:"), m_target);

    m_start = new QPushButton(QStringLiteral("&Start"));
    m_start->setObjectName(QStringLiteral("StartButton"));
    m_start->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);

    auto* page = new QVBoxLayout(this);
    page->addLayout(form, 1);
    page->addLayout(buttons);

    // The table is checked on a worker thread whenever it, the configuration or the record
    // changes, and again when its file grows, so that Start never waits on a large table.
    m_tableWatch = new QFileSystemWatcher(this);
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(250);
    connect(&m_recheck, &QTimer::timeout, this, &StationSetup::checkTableNow);
    connect(m_tableWatch, &QFileSystemWatcher::fileChanged, this, [this] { m_recheck.start(); });
    connect(&m_watcher, &QFutureWatcher<TableCheck>::finished, this, &StationSetup::tableChecked);
    connect(m_table, &QLineEdit::textChanged, this, [this] {
        followDefaultRecord();
        m_recheck.start();
    });
    connect(m_record, &QLineEdit::textChanged, this, [this] { m_recheck.start(); });
    m_table->setText(s.value(TableKey).toString());

    connect(m_config, &QComboBox::currentIndexChanged, this, [this] {
        m_chosen = chosenPath();
        showChosenConfiguration();
        m_recheck.start();
    });
    connect(rescan, &QPushButton::clicked, this, [this] {
        remember();
        if (m_sources.rescanPorts)
            m_sources.rescanPorts();
        m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
    });
    connect(change, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record file"), m_record->text(),
            QStringLiteral("Production records (*.jsonl)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            m_record->setText(path);
    });
    connect(m_start, &QPushButton::clicked, this, &StationSetup::startRequested);
    refresh();
}

QString StationSetup::defaultRecordPath(const QString& tablePath)
{
    QDir configs(ConfigFile::ConfigFolder());
    const QString records = QDir::cleanPath(configs.filePath(QStringLiteral("../records")));
    const QString name
        = tablePath.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : QFileInfo(tablePath).completeBaseName();
    return QDir(records).filePath(name + QStringLiteral(".jsonl"));
}

void StationSetup::refresh()
{
    const QString current = m_sources.currentFile ? m_sources.currentFile() : QString();
    const bool firstLook = !std::exchange(m_looked, true);
    QString keep = m_chosen;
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
    m_mainFileSeen = current;
    {
        const QSignalBlocker quiet(m_config);
        m_config->clear();
        if (!current.isEmpty())
            m_config->addItem(
                QStringLiteral("%1 (open in the main window)").arg(QFileInfo(current).fileName()), current);
        else if (m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits())
            m_config->addItem(QStringLiteral("the main window's configuration (not saved yet)"), QString());
        const QString folder = ConfigFile::ConfigFolder();
        for (const QString& name : ConfigFile::configNames(folder)) {
            const QString path = QDir(folder).filePath(name + ConfigFile::Extension);
            if (QFileInfo(path).canonicalFilePath() != QFileInfo(current).canonicalFilePath() || current.isEmpty())
                m_config->addItem(name + ConfigFile::Extension, path);
        }
        m_config->setCurrentIndex(0);
        selectPath(keep);
        m_chosen = chosenPath();
    }
    showChosenConfiguration();
    followDefaultRecord();
    checkTableNow();
    // Ticks and labels made since the last look stay.
    m_cables->remember();
    m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
}

void StationSetup::followDefaultRecord()
{
    // A record the operator named stays; the default one follows the table and the day.
    if (m_record->text() != m_recordDefault)
        return;
    m_recordDefault = defaultRecordPath(m_table->text().trimmed());
    m_record->setText(m_recordDefault);
}

QString StationSetup::chosenPath() const
{
    return m_config->currentData().toString();
}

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

bool StationSetup::chooseConfiguration(const QString& path)
{
    selectPath(path);
    const bool chosen = QFileInfo(chosenPath()).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
    if (chosen)
        m_chosen = chosenPath();
    return chosen;
}

bool StationSetup::chosenNeedsSave() const
{
    const bool mainWindows
        = m_config->currentIndex() == 0 && m_sources.currentFile && chosenPath() == m_sources.currentFile();
    const bool unsavedEntry = m_config->count() > 0 && chosenPath().isEmpty();
    return unsavedEntry || (mainWindows && m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits());
}

void StationSetup::showChosenConfiguration()
{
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
    m_loadedSha = UnitWork::streamSha256(r.config);
    QString text = QStringLiteral("%1 \u2014 %2 bytes per unit\nSHA-256 %3")
                       .arg(QFileInfo(path).fileName())
                       .arg(UploadPlan::progressMax(r.config))
                       .arg(m_loadedSha);
    if (chosenNeedsSave())
        text += QStringLiteral("\nThe main window has changes not saved in this file: Start asks to save them first.");
    m_configInfo->setText(text);
}

QString StationSetup::textProblem(const QString& what, const QString& text)
{
    if (Station::fitsRecord(text))
        return {};
    if (text.size() > Station::MaxWordsLength)
        return QStringLiteral("The %1 is longer than %2 characters.").arg(what).arg(Station::MaxWordsLength);
    return QStringLiteral("The %1 may hold printable characters only.").arg(what);
}

std::optional<StationSetup::Choice> StationSetup::choice()
{
    const auto refuse = [](const QString& text) {
        MessageBox::show(text, SetupTitle);
        return std::nullopt;
    };
    showChosenConfiguration();
    if (!m_loaded)
        return refuse(QStringLiteral("Choose a saved configuration to program.\n\n") + m_configInfo->text());
    Choice c;
    c.configPath = chosenPath();
    c.configName = QFileInfo(c.configPath).fileName();
    c.config = *m_loaded;
    c.bytesPerUnit = UploadPlan::progressMax(c.config);
    c.sha256 = UnitWork::streamSha256(c.config);
    c.cables = m_cables->chosen();
    if (c.cables.isEmpty())
        return refuse(QStringLiteral("Tick at least one cable."));
    QStringList labels;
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
    for (const auto& [what, text] :
        { std::pair { QStringLiteral("lot"), c.lot }, std::pair { QStringLiteral("operator"), c.operatorName } })
        if (const QString p = textProblem(what, text); !p.isEmpty())
            return refuse(p);
    c.target = m_target->value();
    // Every row filled in and checked before the first unit starts, on the worker thread:
    // a check that is not of what is on the disk now is made, and Start comes again.
    if (!m_table->text().trimmed().isEmpty()) {
        if (!m_check || m_check->stamp != tableStamp()) {
            m_startWhenChecked = true;
            checkTableNow();
            return std::nullopt;
        }
        if (!m_check->problem.isEmpty())
            return refuse(m_check->problem);
        c.table = m_check->table;
        c.done = m_check->done;
        if (m_check->unitBytes > 0)
            c.bytesPerUnit = m_check->unitBytes; // the longest row's, as every path counts it
    }
    return c;
}

QString StationSetup::tableStamp() const
{
    const QString table = m_table->text().trimmed();
    if (table.isEmpty())
        return {};
    return QStringList { fileStamp(table), fileStamp(m_record->text().trimmed()), chosenPath(), m_loadedSha }.join(
        QLatin1Char('\n'));
}

StationSetup::TableCheck StationSetup::checkTable(const QString& stamp, const QString& tablePath,
    const DeviceConfig& config, const QString& configName, const QString& recordPath)
{
    TableCheck check;
    check.stamp = stamp;
    check.fields = TableFill::fieldNames(config);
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

int StationSetup::TableCheck::nextRow() const
{
    if (!table)
        return 0;
    for (int row = 1; row <= table->rowCount(); ++row)
        if (!done.contains(row))
            return row;
    return 0;
}

void StationSetup::checkTableNow()
{
    m_recheck.stop();
    const QString table = m_table->text().trimmed();
    if (!m_tableWatch->files().isEmpty())
        m_tableWatch->removePaths(m_tableWatch->files());
    if (table.isEmpty()) {
        m_check.reset();
        m_startWhenChecked = false;
        m_tableInfo->hide();
        return;
    }
    if (QFileInfo::exists(table))
        m_tableWatch->addPath(table);
    m_tableInfo->show();
    if (m_watcher.isRunning()) {
        m_recheck.start(); // once this one is in
        return;
    }
    const QString stamp = tableStamp();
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

void StationSetup::tableChecked()
{
    m_check = m_watcher.result();
    showTableCheck();
    if (m_check->stamp != tableStamp()) {
        checkTableNow(); // the table, the record or the configuration changed meanwhile
        return;
    }
    if (std::exchange(m_startWhenChecked, false))
        Q_EMIT startRequested();
}

void StationSetup::showTableCheck()
{
    m_tableInfo->setText(m_check ? m_check->summary() : QString());
}

void StationSetup::remember() const
{
    m_cables->remember();
    QSettings s = RememberedPort::settings();
    s.setValue(TargetKey, m_target->value());
    if (!chosenPath().isEmpty())
        s.setValue(ConfigKey, chosenPath());
    s.setValue(TableKey, m_table->text().trimmed());
}
