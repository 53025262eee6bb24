#pragma once

#include "device/DeviceModel.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

// One simulated unit: the device model served on the master side of a pseudo-terminal.
// It never waits itself; SimLoop tells it when its port is readable and when its next
// answer is due, so that many units share one thread.
class PtyDevice {
public:
    struct Timing {
        double answerDelayMs = 0; // after the byte it answers, held to an absolute deadline
        int lateMs = 0; // extra delay on every answer
        int checkLateMs = 0; // extra delay on the answer to the firmware query alone
    };

    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool open(QString* error);
    QString slavePath() const { return m_slavePath; }
    int master() const { return m_master; }

    // Reads what the port holds and answers it, or schedules the answers; false on a
    // failure of the pty itself.
    bool readInput(long long nowNs);
    // Writes the answers whose time has come; false on a failure of the pty itself.
    bool writeDue(long long nowNs);
    // When the next answer is due, or NoDeadline.
    long long nextDueNs() const { return m_due.empty() ? NoDeadline : m_due.front().atNs; }
    static constexpr long long NoDeadline = -1;

    // How late the timed answers went out against their deadlines, in ns.
    const std::vector<long long>& latenessNs() const { return m_lateness; }

    DeviceModel model;
    Timing timing;
    // After each completed upload the unit is taken off the cable for this long: it answers
    // nothing, then a new unit (a fresh model with the same faults) answers. 0 = never.
    long long swapAfterNs = 0;
    char newUnitChannel = '3'; // the channel digit a new unit answers with
    // Every byte received, as it comes, is appended here when set (a file descriptor).
    int receivedLog = -1;
    // Called for each completed upload, with the number of the unit on the cable (1 for
    // the first, 2 for the one put on after the first swap, ...).
    std::function<void(const DeviceModel::Upload&, int presence)> onUpload;

private:
    struct Due {
        long long atNs;
        QByteArray bytes;
    };
    bool write(const QByteArray& bytes);

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::deque<Due> m_due;
    std::vector<long long> m_lateness;
    // The unit is off the cable from m_removedFrom (its last answer) to m_removedUntil.
    long long m_removedFrom = 0;
    long long m_removedUntil = 0;
    int m_presence = 1;
};
