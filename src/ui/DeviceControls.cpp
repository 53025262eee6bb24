/*
 * Runs the device's operations through one DeviceEngine: the channel query, the factory reset, and
 * an upload that always starts with a firmware check. The engine's finished signal is routed by
 * operation to the matching handler. m_uploading covers both the check and the upload,
 * m_channelDecided stops a late query answer from overriding a choice made meanwhile, and
 * m_queryAgain and m_afterQuery hold a repeat query and one button press until the current query
 * answers. Upload progress is stored as it arrives and copied to the bar by a timer.
 */
#include "DeviceControls.h"

#include "MessageBox.h"
#include "WindowLook.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

namespace {
const QString CommTitle = QStringLiteral("Error With TQ-480-VNX communication");
const QString DeviceTitle = QStringLiteral("Error With TQ-480-VNX");
const QString CannotCommunicate = QStringLiteral(
    "Cannot communicate with the TQ-480-VNX. Cycle power, then check connection cable and programming switch.");
const QString ProblemSending
    = QStringLiteral("Problem sending data to the TQ-480-VNX. Cycle power on the TQ-480-VNX and re-try operation");
const QString FirmwareAdvice
    = QStringLiteral("Make sure you are not in Playback Mode. If error persists, use earlier Version GUI.");
constexpr int TrackerIntervalMs = 500;
const QString UploadPicture = QStringLiteral(":/pictures/button_upload.svg");
} // namespace

DeviceControls::DeviceControls(
    SerialControl& port, int timeoutMs, DeviceConfig& config, Widgets widgets, QObject* parent)
    : QObject(parent)
    , m_engine(port, timeoutMs)
    , m_config(config)
    , m_w(widgets)
{
    // The palette is saved before any colour is applied, so passing nullopt later restores the
    // button's own face.
    m_buttonFace = m_w.upload->palette();
    setUploadButtonColor(std::nullopt);
    UploadTracker.setInterval(TrackerIntervalMs);
    connect(&UploadTracker, &QTimer::timeout, this, &DeviceControls::UploadTracker_Timer);
    // Only the acknowledged count is kept; the bar is redrawn by the timer, not on every
    // acknowledgement.
    connect(&m_engine, &DeviceEngine::progress, this, [this](int acknowledged, int) { m_progressCount = acknowledged; });
    connect(&m_engine, &DeviceEngine::finished, this, [this](const DeviceEngine::Outcome& outcome) {
        switch (outcome.operation) {
        case DeviceEngine::Operation::FirmwareCheck:
            firmwareChecked(outcome);
            break;
        case DeviceEngine::Operation::Upload:
            uploadFinished(outcome);
            break;
        case DeviceEngine::Operation::ChannelQuery:
            channelAnswered(outcome);
            break;
        case DeviceEngine::Operation::FactoryReset:
            // A reset that succeeds shows nothing; only an error is reported.
            if (outcome.error)
                reportCommError(*outcome.error);
            break;
        case DeviceEngine::Operation::None:
            break;
        }
    });
}

void DeviceControls::abort()
{
    // Both are cleared before aborting, so an answer that still reaches channelAnswered starts no
    // new query and replays no press.
    m_queryAgain = false;
    m_afterQuery = nullptr;
    m_engine.abort();
}

// --- Channel -------------------------------------------------------------------------

void DeviceControls::OptionCcAlt_Click(int index)
{
    // A user choice marks the channel decided, so an answer still on its way does not overwrite
    // it.
    m_channelDecided = true;
    m_config.CcAltIndex = quint8(index);
}

void DeviceControls::configReplaced()
{
    m_channelDecided = true;
    m_queryAgain = false;
    // The buttons show what the next upload sends: the new configuration's channel.
    if (QAbstractButton* b = m_w.ccAlt->button(m_config.CcAltIndex))
        b->setChecked(true);
}

void DeviceControls::showChannel(int index)
{
    m_w.ccAlt->button(index)->setChecked(true);
    m_config.CcAltIndex = quint8(index);
    Q_EMIT channelShown(index);
}

void DeviceControls::QueryCcAltChannel()
{
    // A second load sequence right after the first asks again once the first answer is in.
    if (m_engine.operation() == DeviceEngine::Operation::ChannelQuery) {
        m_queryAgain = true;
        return;
    }
    // A load sequence run while an upload holds the port leaves the channel as it is.
    if (isBusy())
        return;
    // An exclusive group keeps one button checked, so exclusivity is lifted to clear all of them;
    // no channel shows until the answer comes.
    m_w.ccAlt->setExclusive(false);
    for (QAbstractButton* b : m_w.ccAlt->buttons())
        b->setChecked(false);
    m_w.ccAlt->setExclusive(true);
    // Cleared so the coming answer is the one shown, unless a click or a loaded file decides
    // first.
    m_channelDecided = false;
    if (const auto error = m_engine.startChannelQuery()) {
        reportCommError(*error);
        // When the query cannot start, channel index 1 is shown and stored.
        showChannel(1);
    }
}

void DeviceControls::channelAnswered(const DeviceEngine::Outcome& outcome)
{
    if (outcome.error)
        reportCommError(*outcome.error);
    // A file loaded or a button clicked while the answer was on its way has the last word.
    const int digit = outcome.channelDigit;
    if (!m_channelDecided)
        showChannel((digit >= 2 && digit <= 4) ? digit - 2 : 1);
    if (m_queryAgain) {
        m_queryAgain = false;
        QueryCcAltChannel();
        // When the repeat query did start, the held press stays queued and runs after that answer
        // instead.
        if (m_engine.isBusy())
            return; // a button pressed meanwhile waits for this answer too
    }
    // The press is taken out before it runs, so it finds no stale callback and the query is no
    // longer running when it checks.
    if (auto pressed = std::exchange(m_afterQuery, nullptr))
        pressed();
}

bool DeviceControls::deferredBehindQuery(void (DeviceControls::*click)())
{
    // The query runs for a moment after every load sequence; a press then is not lost.
    if (m_uploading || m_engine.operation() != DeviceEngine::Operation::ChannelQuery)
        return false;
    m_afterQuery = [this, click] { (this->*click)(); };
    return true;
}

void DeviceControls::reportCommError(const PortError& error)
{
    // Reads as "<description> (error <number>)".
    MessageBox::show(QStringLiteral("%1 (error %2)").arg(error.description).arg(error.number), CommTitle);
}

// --- Factory reset -------------------------------------------------------------------

void DeviceControls::FactoryDefButton_Click()
{
    if (deferredBehindQuery(&DeviceControls::FactoryDefButton_Click) || isBusy())
        return;
    const auto answer = MessageBox::show(
        QStringLiteral("Are you sure you want to reset all parameters to the factory default settings?"),
        QStringLiteral("Reset to Factory Defaults"), MessageBox::Buttons::YesNo, MessageBox::Answer::No);
    // Checked again because the device may have become busy while the question was open.
    if (answer != MessageBox::Answer::Yes || isBusy())
        return;
    if (const auto error = m_engine.startFactoryReset())
        reportCommError(*error);
}

// --- Upload --------------------------------------------------------------------------

void DeviceControls::SetProgressMax()
{
    m_progressMax = UploadPlan::progressMax(m_config);
    m_w.progressBar->setMinimum(0);
    m_w.progressBar->setMaximum(m_progressMax);
}

// The timer is started again on each tick, so it keeps firing every 500 ms until stopped.
void DeviceControls::UploadTracker_Timer()
{
    m_w.progressBar->setValue(m_progressCount);
    m_w.percentageLabel->setText(UploadPlan::percentText(m_progressCount, m_progressMax));
    m_w.percentageLabel->repaint();
    UploadTracker.setInterval(TrackerIntervalMs);
    UploadTracker.start();
}

void DeviceControls::setUploadButtonColor(const std::optional<QColor>& color)
{
    if (!color) {
        m_w.upload->setPalette(m_buttonFace);
        // With no colour the button gets its picture style back; with one, a plain rounded style
        // painted in that colour.
        m_w.upload->setStyleSheet(buttonPictureStyle(UploadPicture));
        return;
    }
    QPalette p = m_buttonFace;
    p.setColor(QPalette::Button, *color);
    m_w.upload->setPalette(p);
    m_w.upload->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #606060; border-radius: 3px; "
                                             "background-color: %1; }")
                                  .arg(color->name()));
}

void DeviceControls::reportUploadError(const PortError& error)
{
    if (error.isPortUnavailable()) {
        MessageBox::show(
            QStringLiteral("Port not available, please free up the selected port"), QStringLiteral("Comm Port Error"));
    } else {
        // Other errors show the number and the description as two separate messages.
        MessageBox::show(QStringLiteral("Error Number: ") + QString::number(error.number));
        MessageBox::show(QStringLiteral("error msg: ") + error.description);
    }
}

void DeviceControls::UploadButton_Click()
{
    // Another press while the device is busy would interleave two streams on one line.
    if (deferredBehindQuery(&DeviceControls::UploadButton_Click) || isBusy())
        return;
    // Set before the firmware check so a press during the check is not deferred; every path that
    // does not go on to send clears it again.
    m_uploading = true;
    if (const auto error = m_engine.startFirmwareCheck()) {
        reportUploadError(*error);
        m_uploading = false;
    }
}

void DeviceControls::firmwareChecked(const DeviceEngine::Outcome& outcome)
{
    using Status = DeviceEngine::Outcome::Status;
    switch (outcome.status) {
    case Status::Completed:
        // m_uploading stays set, since the upload itself follows.
        sendUpload();
        return;
    case Status::PortFailure:
        reportUploadError(*outcome.error);
        break;
    case Status::Aborted:
        break;
    case Status::NoAnswer:
    case Status::WrongAnswer:
    case Status::PortLost:
        MessageBox::show(FirmwareAdvice, CommTitle);
        break;
    }
    m_uploading = false;
}

void DeviceControls::sendUpload()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SetProgressMax();
    m_w.progressBar->show();
    // Called with the configuration before the plan is worked out from it.
    if (m_saveBeforeUpload)
        m_saveBeforeUpload(m_config);
    // The stream is worked out from the configuration as it stands now; edits made
    // while it goes out reach the device with the next upload.
    if (const auto error = m_engine.startUpload(UploadPlan::plan(m_config))) {
        reportUploadError(*error);
        // A failed start restores the button, bar, labels and cursor as any other ending does.
        uploadEndSteps();
        return;
    }
    setUploadButtonColor(QColor(0, 255, 0));
    m_w.upload->setText(QStringLiteral("Uploading"));
    m_w.percentLabel->show();
    m_w.percentageLabel->show();
    m_w.percentageLabel->setText(QStringLiteral("0 %"));
    m_w.percentLabel->repaint();
    m_w.percentageLabel->repaint();
    // Reset before the timer starts so the first tick does not show a count left from an earlier
    // upload.
    m_progressCount = 0;
    UploadTracker.setInterval(TrackerIntervalMs);
    UploadTracker.start();
    Q_EMIT uploadShown();
}

void DeviceControls::uploadFinished(const DeviceEngine::Outcome& outcome)
{
    using Status = DeviceEngine::Outcome::Status;
    switch (outcome.status) {
    case Status::Completed:
        // One last tick copies the final count to the bar before the timer stops.
        UploadTracker_Timer();
        UploadTracker.stop();
        MessageBox::show(QStringLiteral("Upload completed successfully!"));
        break;
    case Status::NoAnswer:
    case Status::WrongAnswer:
    case Status::PortLost:
        // A failure at the start step only shows the cannot-communicate message; a failure at any
        // later step shows the sending problem first.
        if (outcome.failedKind != UploadStep::Kind::Start)
            MessageBox::show(ProblemSending, DeviceTitle);
        if (outcome.failedKind == UploadStep::Kind::Parameter)
            setUploadButtonColor(QColor(255, 0, 0));
        MessageBox::show(CannotCommunicate, CommTitle);
        break;
    case Status::PortFailure:
        reportUploadError(*outcome.error);
        break;
    case Status::Aborted:
        break;
    }
    uploadEndSteps();
}

void DeviceControls::uploadEndSteps()
{
    UploadTracker.stop();
    m_w.progressBar->setValue(0);
    m_w.progressBar->hide();
    m_w.percentLabel->hide();
    m_w.percentageLabel->hide();
    m_w.upload->setText(QStringLiteral("Upload"));
    setUploadButtonColor(std::nullopt);
    // Override cursors stack, so every one pushed is popped until none is left.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // Cleared last, after the window looks idle again.
    m_uploading = false;
}
