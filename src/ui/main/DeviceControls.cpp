/*
 * Drives the device exchanges of the main window through one DeviceEngine and maps every outcome
 * onto widgets, message boxes and a status line. A press starts an engine operation, and the
 * engine's finished signal is dispatched by operation to one handler. Upload runs in two stages:
 * UploadButton_Click starts a firmware check, firmwareChecked calls sendUpload, and uploadFinished
 * ends in uploadEndSteps. The progress count arrives by signal and a 500 ms timer paints it. The
 * channel query blanks the buttons until its answer. Presses made while the query holds the port
 * are kept in m_afterQuery and run when it ends.
 */
#include "DeviceControls.h"

#include "ui/common/MessageBox.h"
#include "ui/common/WindowLook.h"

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
// Period of the progress refresh; each tick re-arms the timer at this interval.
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
    // The palette before any colouring, kept so that setUploadButtonColor(std::nullopt) can put
    // the plain face back. The call right after gives the button its picture style.
    m_buttonFace = m_w.upload->palette();
    setUploadButtonColor(std::nullopt);
    UploadTracker.setInterval(TrackerIntervalMs);
    connect(&UploadTracker, &QTimer::timeout, this, &DeviceControls::UploadTracker_Timer);
    // Only the acknowledged count is stored; the bar and percentage catch up at the next tracker
    // tick rather than on every byte.
    connect(
        &m_engine, &DeviceEngine::progress, this, [this](int acknowledged, int) { m_progressCount = acknowledged; });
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
            if (outcome.error)
                reportCommError(*outcome.error);
            // A port error shows its box first, then the status line. A reset that was aborted
            // reports nothing.
            if (outcome.ok())
                Q_EMIT reported(QStringLiteral("factory reset sent"));
            else if (outcome.status != DeviceEngine::Outcome::Status::Aborted)
                Q_EMIT reported(QStringLiteral("factory reset not sent: ") + failureText(outcome));
            break;
        case DeviceEngine::Operation::None:
            break;
        }
    });
}

QString DeviceControls::portName() const
{
    // The engine's number becomes the name shown, e.g. 3 gives "COM3".
    return QStringLiteral("COM%1").arg(m_engine.commPort());
}

QString DeviceControls::failureText(const DeviceEngine::Outcome& outcome) const
{
    using Status = DeviceEngine::Outcome::Status;
    switch (outcome.status) {
    case Status::NoAnswer:
        return QStringLiteral("no answer on %1").arg(portName());
    case Status::WrongAnswer:
        // The byte received is shown as two hex digits, e.g. 10 gives "0x0a". When no byte is
        // present the text reads 0x00.
        return QStringLiteral("unexpected answer 0x%1 on %2")
            .arg(outcome.received.value_or(0), 2, 16, QLatin1Char('0'))
            .arg(portName());
    case Status::PortLost:
        return QStringLiteral("%1 was lost").arg(portName());
    case Status::PortFailure:
        // Without an error the description part is empty and the text starts with " on".
        return QStringLiteral("%1 on %2").arg(outcome.error ? outcome.error->description : QString(), portName());
    case Status::Aborted:
        return QStringLiteral("stopped");
    case Status::Completed:
        break;
    }
    // A completed exchange has nothing to explain, so it gives an empty text.
    return QString();
}

void DeviceControls::abort()
{
    // Cleared before the engine stops, so an answer ending afterwards neither starts another query
    // nor runs a held press.
    m_queryAgain = false;
    m_afterQuery = nullptr;
    m_engine.abort();
}

// --- Channel -------------------------------------------------------------------------

void DeviceControls::OptionCcAlt_Click(int index)
{
    // Marking the channel decided keeps a query answer still on its way from overriding the click;
    // channelAnswered checks this flag.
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
    // Buttons, configuration and listeners are set together, so the next upload sends what the
    // buttons show.
    m_w.ccAlt->button(index)->setChecked(true);
    m_config.CcAltIndex = quint8(index);
    Q_EMIT channelShown(index);
}

void DeviceControls::readChannelOfNewPort(bool adopt)
{
    // With adopt false, configReplaced marks the channel decided: the answer then only reaches the
    // status line.
    QueryCcAltChannel();
    // A configuration of the user's keeps its channel; the unit's is only reported.
    if (!adopt)
        configReplaced();
}

void DeviceControls::QueryCcAltChannel()
{
    // A second load sequence right after the first asks again once the first answer is in.
    if (m_engine.operation() == DeviceEngine::Operation::ChannelQuery) {
        // The running query's answer comes first; channelAnswered starts the second query once it
        // is in.
        m_queryAgain = true;
        return;
    }
    // A load sequence run while an upload holds the port leaves the channel as it is; so
    // does one while the production station holds it, without a box.
    if (isBusy())
        return;
    // A non-empty text from the guard means the port is held. The configuration's channel is shown
    // instead, without a box.
    if (m_portGuard && !m_portGuard(m_engine.commPort()).isEmpty()) {
        showChannel(m_config.CcAltIndex);
        Q_EMIT reported(QStringLiteral("channel not read: %1 is in use by the production station").arg(portName()));
        return;
    }
    // An exclusive group keeps one button checked, so exclusivity is lifted to blank all of them
    // while the answer is awaited.
    m_w.ccAlt->setExclusive(false);
    for (QAbstractButton* b : m_w.ccAlt->buttons())
        b->setChecked(false);
    m_w.ccAlt->setExclusive(true);
    // The answer, not the current configuration, decides the buttons unless a click or load comes
    // first.
    m_channelDecided = false;
    if (const auto error = m_engine.startChannelQuery()) {
        reportCommError(*error);
        // When the query cannot start, the buttons fall back to index 1.
        showChannel(1);
        Q_EMIT reported(QStringLiteral("channel not read: %1 on %2").arg(error->description, portName()));
    }
}

void DeviceControls::channelAnswered(const DeviceEngine::Outcome& outcome)
{
    if (outcome.error)
        reportCommError(*outcome.error);
    // A file loaded or a button clicked while the answer was on its way has the last word.
    const int digit = outcome.channelDigit;
    // Digits 2 to 4 are the channels CC2 to CC4 at indices 0 to 2, e.g. digit 3 gives index 1. Any
    // other digit shows index 1.
    const bool known = digit >= 2 && digit <= 4;
    if (!m_channelDecided) {
        showChannel(known ? digit - 2 : 1);
    }
    // When the configuration keeps a channel of its own, the next upload changes the
    // unit's: the line says both, or the window's buttons would seem to be the unit's.
    if (known && digit - 2 != m_config.CcAltIndex)
        Q_EMIT reported(QStringLiteral("unit: CC%1 \u00b7 this configuration: CC%2, Upload sets CC%2")
                            .arg(digit)
                            .arg(m_config.CcAltIndex + 2));
    else if (known)
        Q_EMIT reported(QStringLiteral("channel CC%1 read from the unit").arg(digit));
    else if (outcome.status == DeviceEngine::Outcome::Status::Completed && digit != 0)
        Q_EMIT reported(QStringLiteral("channel not read: unexpected answer %1 on %2").arg(digit).arg(portName()));
    else if (outcome.status == DeviceEngine::Outcome::Status::Completed)
        Q_EMIT reported(QStringLiteral("channel not read: no answer on %1").arg(portName()));
    else if (outcome.status != DeviceEngine::Outcome::Status::Aborted)
        Q_EMIT reported(QStringLiteral("channel not read: ") + failureText(outcome));
    // When the repeated query really started, a held press waits for its answer. When it did not
    // start (busy or guarded), the press runs now.
    if (m_queryAgain) {
        m_queryAgain = false;
        QueryCcAltChannel();
        if (m_engine.isBusy())
            return; // a button pressed meanwhile waits for this answer too
    }
    // Cleared before the call, so a press that defers itself again can store a new one.
    if (auto pressed = std::exchange(m_afterQuery, nullptr))
        pressed();
}

bool DeviceControls::deferredBehindQuery(void (DeviceControls::*click)())
{
    // The query runs for a moment after every load sequence; a press then is not lost.
    if (m_uploading || m_engine.operation() != DeviceEngine::Operation::ChannelQuery)
        return false;
    // The member is called on this object later, so the whole click, checks included, runs again.
    m_afterQuery = [this, click] { (this->*click)(); };
    return true;
}

void DeviceControls::reportCommError(const PortError& error)
{
    // The box reads "description (error number)".
    MessageBox::show(QStringLiteral("%1 (error %2)").arg(error.description).arg(error.number), CommTitle);
}

// --- Factory reset -------------------------------------------------------------------

bool DeviceControls::refusedByGuard(const QString& what)
{
    // Without a guard every port counts as free.
    const QString holder = m_portGuard ? m_portGuard(m_engine.commPort()) : QString();
    if (holder.isEmpty())
        return false;
    MessageBox::show(
        QStringLiteral("%1 is in use by the production station (cable \"%2\"). %3 needs a port of its own: "
                       "stop the station, or choose another port with File \u203a Select Port.")
            .arg(portName(), holder, what),
        QStringLiteral("Comm Port Error"));
    // The name given is lowered for the status line, e.g. "Upload" gives "upload not started: …".
    Q_EMIT reported(
        QStringLiteral("%1 not started: %2 is in use by the production station").arg(what.toLower(), portName()));
    return true;
}

void DeviceControls::FactoryDefButton_Click()
{
    if (deferredBehindQuery(&DeviceControls::FactoryDefButton_Click) || isBusy())
        return;
    if (refusedByGuard(QStringLiteral("Restore Factory Defaults")))
        return;
    const auto answer = MessageBox::show(
        QStringLiteral("Are you sure you want to reset all parameters to the factory default settings?"),
        QStringLiteral("Reset to Factory Defaults"), MessageBox::Buttons::YesNo, MessageBox::Answer::No);
    // The box waits for the user while the event loop runs, so another exchange may have begun in
    // the meantime; busy is checked again.
    if (answer != MessageBox::Answer::Yes || isBusy())
        return;
    if (const auto error = m_engine.startFactoryReset()) {
        reportCommError(*error);
        Q_EMIT reported(QStringLiteral("factory reset not sent: %1 on %2").arg(error->description, portName()));
    }
}

// --- Upload --------------------------------------------------------------------------

void DeviceControls::SetProgressMax()
{
    // The maximum comes from the upload plan for the current configuration, so it must be set
    // before the bar is shown.
    m_progressMax = UploadPlan::progressMax(m_config);
    m_w.progressBar->setMinimum(0);
    m_w.progressBar->setMaximum(m_progressMax);
}

void DeviceControls::UploadTracker_Timer()
{
    // The engine returns to the event loop between bytes, so a paint asked for here is
    // done within the frame, coalesced with any other: no immediate repaint is needed.
    const QString percent = UploadPlan::percentText(m_progressCount, m_progressMax);
    // The bar's value and the percentage text come from the same count, so they always agree.
    m_w.progressBar->setValue(m_progressCount);
    m_w.percentageLabel->setText(percent);
    m_w.percentageLabel->update();
    // Outside an upload, as in the final tick, the display is updated but no percentage is sent to
    // listeners.
    if (m_uploading)
        Q_EMIT uploadProgressed(percent);
    UploadTracker.setInterval(TrackerIntervalMs);
    UploadTracker.start();
}

void DeviceControls::setUploadButtonColor(const std::optional<QColor>& color)
{
    // No colour restores the saved palette and the picture style. A colour sets both the palette
    // and a style sheet background, e.g. QColor(0, 255, 0) gives "#00ff00".
    if (!color) {
        m_w.upload->setPalette(m_buttonFace);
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
    // A port that is unavailable gets one box. Any other error shows two boxes in turn: the
    // number, then the description.
    if (error.isPortUnavailable()) {
        MessageBox::show(
            QStringLiteral("Port not available, please free up the selected port"), QStringLiteral("Comm Port Error"));
    } else {
        MessageBox::show(QStringLiteral("Error Number: ") + QString::number(error.number));
        MessageBox::show(QStringLiteral("error msg: ") + error.description);
    }
}

void DeviceControls::UploadButton_Click()
{
    // Another press while the device is busy would interleave two streams on one line.
    if (deferredBehindQuery(&DeviceControls::UploadButton_Click) || isBusy())
        return;
    if (refusedByGuard(QStringLiteral("Upload")))
        return;
    // Set before the firmware check, so isBusy holds from the press on. A check that cannot start
    // clears it again.
    m_uploading = true;
    if (const auto error = m_engine.startFirmwareCheck()) {
        reportUploadError(*error);
        Q_EMIT reported(QStringLiteral("upload not started: %1 on %2").arg(error->description, portName()));
        m_uploading = false;
    }
}

void DeviceControls::firmwareChecked(const DeviceEngine::Outcome& outcome)
{
    using Status = DeviceEngine::Outcome::Status;
    switch (outcome.status) {
    case Status::Completed:
        // On success m_uploading stays true and the upload itself begins.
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
    // An abort ends quietly; every other failure also reaches the status line.
    if (outcome.status != Status::Aborted)
        Q_EMIT reported(QStringLiteral("upload not started: firmware check failed, ") + failureText(outcome));
    m_uploading = false;
}

void DeviceControls::sendUpload()
{
    // The override cursor is pushed only once per upload, so the single restore in uploadEndSteps
    // matches it.
    if (!std::exchange(m_cursorSet, true))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SetProgressMax();
    m_w.progressBar->show();
    // The save happens before the copy and the plan, with the configuration that is about to go
    // out.
    if (m_saveBeforeUpload)
        m_saveBeforeUpload(m_config);
    // The stream is worked out from the configuration as it stands now; edits made
    // while it goes out reach the device with the next upload.
    m_sent = m_config;
    // The clock measures the upload for the completion line.
    m_uploadClock.start();
    if (const auto error = m_engine.startUpload(UploadPlan::plan(m_sent))) {
        reportUploadError(*error);
        Q_EMIT reported(QStringLiteral("upload failed: %1 on %2").arg(error->description, portName()));
        // A stream that never started still goes through the end steps, so the cursor and the busy
        // flag are reset.
        uploadEndSteps();
        return;
    }
    setUploadButtonColor(QColor(0, 255, 0));
    m_w.upload->setText(QStringLiteral("Uploading"));
    m_w.percentLabel->show();
    m_w.percentageLabel->show();
    m_w.percentageLabel->setText(QStringLiteral("0 %"));
    m_w.percentLabel->update();
    m_w.percentageLabel->update();
    // The count is reset so the first tick does not show a previous upload's progress.
    m_progressCount = 0;
    Q_EMIT uploadProgressed(m_w.percentageLabel->text());
    UploadTracker.setInterval(TrackerIntervalMs);
    UploadTracker.start();
    Q_EMIT uploadShown();
}

void DeviceControls::uploadFinished(const DeviceEngine::Outcome& outcome)
{
    using Status = DeviceEngine::Outcome::Status;
    switch (outcome.status) {
    case Status::Completed:
        // One last tick paints the final count. The timer is stopped after it, because the tick
        // re-arms itself.
        UploadTracker_Timer();
        UploadTracker.stop();
        // Said before the box, so that the line is there while the box is read.
        Q_EMIT reported(QStringLiteral("upload complete: %1 bytes in %2 s")
                            .arg(outcome.acknowledged)
                            .arg(QString::number(m_uploadClock.elapsed() / 1000.0, 'f', 1)));
        MessageBox::show(QStringLiteral("Upload completed successfully!"));
        break;
    case Status::NoAnswer:
    case Status::WrongAnswer:
    case Status::PortLost:
        reportUploadFailure(outcome);
        // A failure at the start step skips the sending box. A parameter failure turns the button
        // red only while the boxes are up, since uploadEndSteps restores the plain face.
        if (outcome.failedKind != UploadStep::Kind::Start)
            MessageBox::show(ProblemSending, DeviceTitle);
        if (outcome.failedKind == UploadStep::Kind::Parameter)
            setUploadButtonColor(QColor(255, 0, 0));
        MessageBox::show(CannotCommunicate, CommTitle);
        break;
    case Status::PortFailure:
        reportUploadFailure(outcome);
        reportUploadError(*outcome.error);
        break;
    case Status::Aborted:
        Q_EMIT reported(
            QStringLiteral("upload stopped at %1").arg(UploadPlan::placeOfStep(m_sent, outcome.failedStep)));
        break;
    }
    // Every outcome, abort included, ends through the end steps.
    uploadEndSteps();
}

void DeviceControls::reportUploadFailure(const DeviceEngine::Outcome& outcome)
{
    using Status = DeviceEngine::Outcome::Status;
    // The boxes that follow wait for the user while the event loop runs: the tracker
    // would put the percentage back over what happened.
    UploadTracker.stop();
    QString what;
    switch (outcome.status) {
    case Status::NoAnswer:
        what = QStringLiteral("no answer");
        break;
    case Status::WrongAnswer:
        what = QStringLiteral("unexpected answer 0x%1").arg(outcome.received.value_or(0), 2, 16, QLatin1Char('0'));
        break;
    default:
        what = failureText(outcome);
        break;
    }
    Q_EMIT reported(
        QStringLiteral("upload failed: %1 at %2").arg(what, UploadPlan::placeOfStep(m_sent, outcome.failedStep)));
}

// Resets the whole display and clears the busy flag last. The handlers and a failed start both end
// here.
void DeviceControls::uploadEndSteps()
{
    UploadTracker.stop();
    m_w.progressBar->setValue(0);
    m_w.progressBar->hide();
    m_w.percentLabel->hide();
    m_w.percentageLabel->hide();
    m_w.upload->setText(QStringLiteral("Upload"));
    setUploadButtonColor(std::nullopt);
    // Only the pointer this upload set: another part of the program may have its own.
    if (std::exchange(m_cursorSet, false))
        QGuiApplication::restoreOverrideCursor();
    m_uploading = false;
}
