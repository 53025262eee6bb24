#pragma once

#include "device/DeviceModel.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

// Serves the device model on the master side of a pseudo-terminal.
class PtyDevice {
public:
    struct Timing {
        double answerDelayMs = 0; // after the byte it answers, held to an absolute deadline
        int lateMs = 0; // extra delay on every answer
    };

    PtyDevice();
    ~PtyDevice();

    bool open(QString* error);
    QString slavePath() const { return m_slavePath; }
    // Runs until stop() is called from a signal handler (through the flag).
    int run(const volatile int& stopFlag, const std::function<void(const DeviceModel::Upload&)>& onUpload);

    // How late the timed answers went out against their deadlines.
    struct Lateness {
        int count = 0;
        double medianUs = 0;
        double p99Us = 0;
    };
    Lateness lateness() const;

    DeviceModel model;
    Timing timing;
    // Every byte received, as it comes, is appended here when set (a file descriptor).
    int receivedLog = -1;

private:
    struct Due {
        long long atNs;
        QByteArray bytes;
    };
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    static constexpr long long SpinNs = 100 * 1000;
    std::deque<Due> m_due;
    std::vector<long long> m_lateness;
};
