#pragma once

#include "PortError.h"
#include "Protocol.h"
#include "SerialControl.h"
#include "UploadPlan.h"

#include <QElapsedTimer>
#include <QTimer>
#include <optional>
#include <vector>

// The exchanges with the device over one serial port, as a state machine driven by the
// port's signals and one precise single-shot timer: the firmware check, the channel
// query, the factory reset and the upload stream. Every operation opens the port before
// its first byte and closes it after its last. Nothing here waits or nests an event
// loop, so several engines on several ports run side by side in one thread.
class DeviceEngine : public QObject {
    Q_OBJECT

public:
    enum class Operation { None, FirmwareCheck, ChannelQuery, FactoryReset, Upload };
    enum class State {
        Idle,
        WaitForReply, // a byte is out; its answer is due before Timer1 fires
        ChannelPause, // "?" is out; "A" follows after the short pause
        ChannelRead, // "A" is out; the answer is read at each short pause
        ResetPause, // the reset byte is out; the port closes after the short pause
        Reporting, // the operation failed at its start; the outcome follows from the event loop
    };

    struct Outcome {
        enum class Status {
            Completed,
            NoAnswer, // nothing came back within the time-out
            WrongAnswer, // only other bytes came back within the time-out
            PortFailure, // a byte could not be sent
            PortLost, // the port went away while an answer was due
            Aborted,
        };
        Operation operation = Operation::None;
        Status status = Status::Completed;
        int failedStep = -1; // the plan's step (the upload) or 0 (the firmware check)
        UploadStep::Kind failedKind = UploadStep::Kind::Start;
        quint8 sentByte = 0; // the failed step's byte
        quint8 expected = 0; // the answer it needed
        std::optional<quint8> received; // the last other byte that came instead
        std::optional<PortError> error; // PortFailure only
        int acknowledged = 0; // answered bytes of the upload, the start byte not counted
        int total = 0; // bytes a complete upload acknowledges
        int channelDigit = 0; // the channel query: the digit the device said, 0 when none
        std::optional<quint8> channelAnswer; // the channel query: the byte the device said, digit or not

        bool ok() const { return status == Status::Completed; }
    };

    explicit DeviceEngine(SerialControl& port, int timeoutMs = Protocol::DefaultTimeoutMs, QObject* parent = nullptr);
    ~DeviceEngine() override;

    // The port number to open (1 = COM1).
    void setCommPort(int commPort) { m_commPort = commPort; }
    int commPort() const { return m_commPort; }
    int timeoutMs() const { return m_timeoutMs; }

    State state() const { return m_state; }
    Operation operation() const { return m_operation; }
    bool isBusy() const { return m_operation != Operation::None; }
    // The step of the plan being answered, -1 when no upload runs.
    int currentStep() const { return m_operation == Operation::Upload ? m_step : -1; }

    // Each starts an operation and returns at once. A port that cannot be opened comes
    // back here and nothing is emitted; otherwise finished() follows, never from inside
    // the call. A call while busy is refused with "Port already open".
    std::optional<PortError> startFirmwareCheck();
    std::optional<PortError> startChannelQuery();
    std::optional<PortError> startFactoryReset();
    std::optional<PortError> startUpload(std::vector<UploadStep> plan);

    // Ends the running operation at once: the port is closed and finished() reports
    // Aborted before this returns (or how an upload ended, when its last answer had come
    // and was not yet told). Nothing happens when idle.
    void abort();
    // Ends an upload once the byte already sent is answered (or its wait runs out): the
    // outcome says what the unit really got, Completed when that byte was the last. Anything
    // else is aborted at once.
    void abortAfterAnswer();

    // Steps of an upload's plan whose start is told at once, where the port serves the
    // upload away from the event loop (see SerialControl::startStream): progress is then
    // told when the step before one of them is answered, a few times a second otherwise,
    // and with the last count before finished().
    void setProgressMarks(std::vector<int> steps) { m_marks = std::move(steps); }

Q_SIGNALS:
    // After answered bytes of the upload (the start byte not counted): after every one
    // where the exchange goes byte by byte, as setProgressMarks() says where it streams.
    void progress(int acknowledged, int total);
    void finished(const DeviceEngine::Outcome& outcome);

private:
    std::optional<PortError> begin(Operation operation);
    // Sends one byte; false when the operation is over, its end then told from the event loop.
    bool sendByte(quint8 byte);
    void sendStep();
    void sendAndWait(quint8 byte, quint8 expected);
    // Reads what has arrived; true when the expected answer was among it.
    bool takeAnswer();
    void ReplyReceived();
    void Timer1_Timer();
    void readyRead();
    void portFailed();
    void readChannel();
    void failLater(Outcome::Status status, std::optional<PortError> error = std::nullopt);
    Outcome outcome(Outcome::Status status) const;
    void finish(Outcome result);
    bool startStreaming();
    void streamProgress(int answered);
    void streamEnded(const SerialPump::Report& end);
    // Takes the stream's place into the engine's state; false when a listener of the
    // progress told on the way ended or restarted the operation.
    bool followStream(int answered, const std::optional<quint8>& received);

    SerialControl& m_port;
    int m_timeoutMs;
    int m_commPort = 0;
    QTimer Timer1;
    QElapsedTimer m_clock;
    qint64 m_replyDeadlineNs = 0;

    Operation m_operation = Operation::None;
    State m_state = State::Idle;
    std::vector<UploadStep> m_plan;
    int m_step = 0;
    int m_acknowledged = 0;
    int m_total = 0;
    quint8 m_sent = 0;
    quint8 m_expected = 0;
    std::optional<quint8> m_received;
    int m_reads = 0;
    QByteArray m_channelReply;
    std::optional<Outcome> m_report;
    bool m_abortAfterAnswer = false;
    bool m_streaming = false; // the port serves the upload; the engine only hears of it
    std::vector<int> m_marks;
    std::vector<int> m_startSteps; // the streamed plan's steps that are not acknowledged
    quint64 m_serial = 0; // changes whenever an operation begins or ends
};
Q_DECLARE_METATYPE(DeviceEngine::Outcome)
