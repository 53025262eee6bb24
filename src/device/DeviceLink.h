#pragma once

#include "ReplyWaiter.h"
#include "SerialControl.h"
#include "UploadPlan.h"

#include <functional>
#include <optional>

// The exchanges with the device over one serial port: the channel query, the firmware
// check, the factory reset and the upload stream. Each opens the port right before its
// first byte and closes it after its last. Failures come back as values; the window
// decides what to show.
class DeviceLink : public QObject {
    Q_OBJECT

public:
    explicit DeviceLink(SerialControl& port, int timeoutMs = ReplyWaiter::DefaultTimeoutMs, QObject* parent = nullptr);

    // The port number as the main window keeps it, decimal text.
    QString CommPort;

    SerialControl& port() { return m_port; }
    ReplyWaiter& waiter() { return m_waiter; }
    bool isBusy() const { return m_busy; }
    bool wasAborted() const { return m_aborted; }

    std::optional<PortError> openPort();
    void closePort();

    // Drops what was already waiting, sends one byte and waits for its answer: a byte
    // that came before the send cannot be the answer to it.
    struct Exchange {
        bool answered = false;
        std::optional<PortError> error;
    };
    Exchange sendAndWait(quint8 byte, quint8 expected);

    struct ChannelAnswer {
        int digit = 0; // 2, 3 or 4 as the device said it; 0 when it said nothing usable
        std::optional<PortError> error;
    };
    ChannelAnswer queryCcAltChannel();

    struct FirmwareAnswer {
        bool ok = false;
        std::optional<PortError> error;
    };
    FirmwareAnswer verifyFirmware();

    std::optional<PortError> factoryReset();

    struct UploadOutcome {
        enum class Status { Completed, NoAnswer, PortFailure, Aborted };
        Status status = Status::Completed;
        int failedStep = -1;
        UploadStep::Kind failedKind = UploadStep::Kind::Start;
        std::optional<PortError> error;
    };
    // Sends the plan on the open port, step by step; onAcknowledged runs after every
    // answered byte but the start byte.
    UploadOutcome sendPlan(const std::vector<UploadStep>& plan, const std::function<void()>& onAcknowledged);

    // Ends a running exchange as soon as its current wait returns.
    void abort();

    // A blocking pause of the thread; no events run.
    static void pause(int ms);

private:
    SerialControl& m_port;
    ReplyWaiter m_waiter;
    bool m_busy = false;
    bool m_aborted = false;
    friend class BusyScope;
};
