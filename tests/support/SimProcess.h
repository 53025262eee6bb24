/*
 * Starts the simulator on construction with its port folder, port number and output file in its
 * own temporary folder, with any extra arguments appended. waitReady() reads the device path from
 * its standard output, and uploads() reads back the output file. Destruction terminates the
 * process and waits up to three seconds.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs tq480vnx-sim registered in a private port folder, and reads back what it received.
class SimProcess {
public:
    explicit SimProcess(QStringList args = {}, int port = 5)
        : m_port(port)
    {
        m_process.setProgram(QStringLiteral(TQ_SIM_PATH));
        m_process.setArguments(QStringList { "--port-folder", m_dir.filePath("ports"), "--port", QString::number(port),
                                   "--out", m_dir.filePath("uploads.txt") }
            + args);
        m_process.start();
    }
    ~SimProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

    // Waits for the start-up lines; returns the pty path.
    QString waitReady()
    {
        QByteArray out;
        // Polls at most 50 times at 100 ms each, so this gives up after about five seconds without
        // a "device: " line. An empty result then tells the test the simulator did not come up.
        for (int i = 0; i < 50 && !out.contains("device: "); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        const int at = out.indexOf("device: ");
        if (at < 0)
            return {};
        // The 8 skips "device: " itself, and the trimmed rest is the path: "device: /dev/pts/3\n"
        // gives "/dev/pts/3".
        m_device = QString::fromLocal8Bit(out.mid(at + 8).trimmed());
        return m_device;
    }
    QString portFolder() const { return m_dir.filePath("ports"); }
    QString device() const { return m_device; }
    int port() const { return m_port; }
    QString uploads() const
    {
        QFile f(m_dir.filePath("uploads.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port;
    QString m_device;
};
