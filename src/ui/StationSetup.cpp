/*
 * Builds the production window's set-up form and turns what the operator entered into a Choice for
 * the station. The constructor lays out the controls, fills lot, operator and target from the
 * remembered settings, and calls refresh(). refresh() rebuilds the configuration list with its
 * signals blocked and then calls showChosenConfiguration() once, which loads the chosen file from
 * disk into m_loaded. choice() loads it again and checks every entry in order, stopping at the
 * first problem with a message box. remember() writes lot, operator and target back under the same
 * keys the constructor reads.
 */
#include "StationSetup.h"

#include "MessageBox.h"
#include "RememberedPort.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "station/Station.h"
#include "station/UnitWork.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Title of every refusal box that choice() shows.
const QString SetupTitle = QStringLiteral("Production Station");
// Settings keys shared by the constructor, which reads them, and remember(), which writes them.
const QString TargetKey = QStringLiteral("station/target");
const QString LotKey = QStringLiteral("station/lot");
const QString OperatorKey = QStringLiteral("station/operator");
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

    m_record = new QLineEdit(defaultRecordPath());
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
    connect(browseTable, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Table of fields"), m_table->text(),
            QStringLiteral("Tables (*.csv *.tsv);;All files (*)"));
        if (!path.isEmpty())
            m_table->setText(path);
    });

    // Printable text only, at most 64 characters: it goes into every record line.
    const auto printable = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x00-\\x1f\\x7f]{0,%1}").arg(Station::MaxWordsLength)), this);
    // Lot, operator and target start from the values the last remember() stored. Both text boxes
    // are capped by setMaxLength and by the validator at the same Station::MaxWordsLength.
    const QSettings s = RememberedPort::settings();
    m_lot = new QLineEdit(s.value(LotKey).toString());
    m_lot->setObjectName(QStringLiteral("Lot"));
    m_lot->setMaxLength(Station::MaxWordsLength);
    m_lot->setValidator(printable);
    m_operator = new QLineEdit(s.value(OperatorKey).toString());
    m_operator->setObjectName(QStringLiteral("Operator"));
    m_operator->setMaxLength(Station::MaxWordsLength);
    m_operator->setValidator(printable);
    form->addRow(QStringLiteral("&Lot:"), m_lot);
    form->addRow(QStringLiteral("O&perator:"), m_operator);

    m_target = new QSpinBox;
    m_target->setObjectName(QStringLiteral("Target"));
    // A value of 0 shows as "none", which matches Choice::target, where 0 means no target.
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

    // Each new pick reloads the file and its figures. refresh() blocks this signal while it fills
    // the list, so it does not fire for every added item.
    connect(m_config, &QComboBox::currentIndexChanged, this, &StationSetup::showChosenConfiguration);
    connect(rescan, &QPushButton::clicked, this, [this] {
        // Stored first, so the ticks and labels made so far outlast the new port list. With no
        // ports source the list is emptied.
        remember();
        if (m_sources.rescanPorts)
            m_sources.rescanPorts();
        m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
    });
    connect(change, &QPushButton::clicked, this, [this] {
        // Picking an existing record file brings no overwrite question.
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record file"), m_record->text(),
            QStringLiteral("Production records (*.jsonl)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            m_record->setText(path);
    });
    // Start only reports the click; the checking is left to whoever calls choice().
    connect(m_start, &QPushButton::clicked, this, &StationSetup::startRequested);
    refresh();
}

// The records folder is a sibling of the configuration folder: "configs/../records" is collapsed
// by cleanPath. The file takes today's ISO date as its name, YYYY-MM-DD.jsonl, so each day gets
// its own file.
QString StationSetup::defaultRecordPath()
{
    QDir configs(ConfigFile::ConfigFolder());
    const QString records = QDir::cleanPath(configs.filePath(QStringLiteral("../records")));
    return QDir(records).filePath(QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".jsonl"));
}

void StationSetup::refresh()
{
    // Empty when there is no current-file source or the main window has no file.
    const QString current = m_sources.currentFile ? m_sources.currentFile() : QString();
    {
        // Keeps clear() and addItem() from reloading a configuration for each item;
        // showChosenConfiguration() runs once below instead.
        const QSignalBlocker quiet(m_config);
        m_config->clear();
        // The first entry is the main window's file, with its path as data, or else an unsaved
        // entry with empty data. chosenPath() and chosenNeedsSave() recognise the unsaved entry by
        // that empty data.
        if (!current.isEmpty())
            m_config->addItem(
                QStringLiteral("%1 (open in the main window)").arg(QFileInfo(current).fileName()), current);
        else if (m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits())
            m_config->addItem(QStringLiteral("the main window's configuration (not saved yet)"), QString());
        const QString folder = ConfigFile::ConfigFolder();
        for (const QString& name : ConfigFile::configNames(folder)) {
            const QString path = QDir(folder).filePath(name + ConfigFile::Extension);
            // A folder file that is the same file as the main window's is skipped, so it is not
            // listed twice. The paths are compared in canonical form; with no current file, every
            // folder file is listed.
            if (QFileInfo(path).canonicalFilePath() != QFileInfo(current).canonicalFilePath() || current.isEmpty())
                m_config->addItem(name + ConfigFile::Extension, path);
        }
        // Index 0 is the main window's entry when there is one. On an empty list the index stays
        // -1 and chosenPath() is empty.
        m_config->setCurrentIndex(0);
    }
    showChosenConfiguration();
    // Ticks and labels made since the last look stay.
    m_cables->remember();
    m_cables->setPorts(m_sources.ports ? m_sources.ports() : QList<CableList::Port>());
}

QString StationSetup::chosenPath() const
{
    return m_config->currentData().toString();
}

bool StationSetup::chosenNeedsSave() const
{
    // The main window's entry applies only at index 0 and only when its path still equals the main
    // window's current file.
    const bool mainWindows
        = m_config->currentIndex() == 0 && m_sources.currentFile && chosenPath() == m_sources.currentFile();
    // The count check is needed because an empty list also yields an empty path; only the unsaved
    // entry has empty data in a filled list.
    const bool unsavedEntry = m_config->count() > 0 && chosenPath().isEmpty();
    return unsavedEntry || (mainWindows && m_sources.hasUnsavedEdits && m_sources.hasUnsavedEdits());
}

void StationSetup::showChosenConfiguration()
{
    // Cleared first, so every early return leaves nothing loaded, which choice() reads as "nothing
    // to program".
    m_loaded.reset();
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
        // A damaged file names its line and fault; other failures show the loader's reason, or a
        // generic text when it gave none.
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
    // Shows the bytes per unit, taken from the upload plan's progress maximum, and the hash of the
    // stream each unit receives. choice() copies both figures into the Choice.
    QString text = QStringLiteral("%1 \u2014 %2 bytes per unit\nSHA-256 %3")
                       .arg(QFileInfo(path).fileName())
                       .arg(UploadPlan::progressMax(r.config))
                       .arg(UnitWork::streamSha256(r.config));
    if (chosenNeedsSave())
        text += QStringLiteral("\nThe main window has changes not saved in this file: Start asks to save them first.");
    m_configInfo->setText(text);
}

QString StationSetup::textProblem(const QString& what, const QString& text)
{
    // Texts that Station::fitsRecord accepts pass. For the rest, length is named before bad
    // characters: a 70-character label gets the length message even if it also holds control
    // characters.
    if (Station::fitsRecord(text))
        return {};
    if (text.size() > Station::MaxWordsLength)
        return QStringLiteral("The %1 is longer than %2 characters.").arg(what).arg(Station::MaxWordsLength);
    return QStringLiteral("The %1 may hold printable characters only.").arg(what);
}

std::optional<StationSetup::Choice> StationSetup::choice()
{
    // Shows the reason and yields nullopt, which converts to an empty optional<Choice>.
    const auto refuse = [](const QString& text) {
        MessageBox::show(text, SetupTitle);
        return std::nullopt;
    };
    // Loaded again from disk, so a file changed after it was shown is checked as it is now.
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
        // Labels must be unique: with two cables labelled "A", the second one is refused before
        // its text is checked.
        if (labels.contains(cable.label))
            return refuse(QStringLiteral("Two cables are labelled \"%1\": give each its own label.").arg(cable.label));
        labels << cable.label;
        if (const QString p = textProblem(QStringLiteral("label of %1").arg(cable.name), cable.label); !p.isEmpty())
            return refuse(p);
    }
    // The record path is trimmed; lot and operator are taken as typed.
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
    // Every row filled in and checked before the first unit starts.
    if (const QString tablePath = m_table->text().trimmed(); !tablePath.isEmpty()) {
        const FillTable::Result read = FillTable::read(tablePath);
        if (!read.table)
            return refuse(QStringLiteral("The table cannot be used.\n\n") + read.error);
        // Every row is filled against the chosen configuration now, so a bad row stops the run
        // before any unit is sent.
        const TableFill::Checked checked = TableFill::fillAll(c.config, *read.table);
        if (!checked.ok()) {
            // At most 8 problems are listed: with 11 problems, 8 lines plus "and 3 more" are
            // shown.
            constexpr int Shown = 8;
            QStringList lines;
            for (const TableFill::Problem& p : checked.problems.mid(0, Shown))
                lines << p.text;
            if (checked.problems.size() > Shown)
                lines << QStringLiteral("and %1 more").arg(checked.problems.size() - Shown);
            return refuse(QStringLiteral("The table does not fit the configuration; nothing was sent.\n\n")
                + lines.join(QLatin1Char('\n')));
        }
        c.table = read.table;
        c.rows = checked.rows;
    }
    return c;
}

void StationSetup::remember() const
{
    // The cable list stores its own ticks and labels; the other three values go to the settings
    // keys read by the constructor.
    m_cables->remember();
    QSettings s = RememberedPort::settings();
    s.setValue(TargetKey, m_target->value());
    s.setValue(LotKey, m_lot->text());
    s.setValue(OperatorKey, m_operator->text());
}
