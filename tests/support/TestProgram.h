#pragma once

#include "ui/Program.h"
#include "device/FakeSerialPort.h"

#include <QString>
#include <memory>

// The program as the tests run it: the in-process device behind both the main window's
// port and the port window's probes, and a short reply time-out.
struct TestProgram {
    explicit TestProgram(int timeoutMs = 200)
    {
        auto p = std::make_unique<FakeSerialPort>();
        auto pr = std::make_unique<FakeSerialPort>();
        port = p.get();
        probe = pr.get();
        Program::Services s;
        s.port = std::move(p);
        s.probe = std::move(pr);
        s.refreshPorts = [] {};
        s.describePort = [](int n) { return QStringLiteral("/dev/ttyFAKE%1 - test port").arg(n - 1); };
        s.portDevice = [](int n) { return QStringLiteral("/dev/ttyFAKE%1").arg(n - 1); };
        s.timeoutMs = timeoutMs;
        s.commPort = QStringLiteral("3");
        program = std::make_unique<Program>(std::move(s));
    }

    std::unique_ptr<Program> program;
    FakeSerialPort* port = nullptr; // owned by program
    FakeSerialPort* probe = nullptr; // owned by program
};
