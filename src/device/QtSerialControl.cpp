#include "QtSerialControl.h"

#include "platform/NativeSerial.h"

#include <QFileInfo>
#include <QSocketNotifier>

namespace {

struct LineSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

std::optional<LineSettings> parseSettings(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;
    const QString parity = parts[1].trimmed().toLower();
    if (parity == u"n")
        s.parity = QSerialPort::NoParity;
    else if (parity == u"e")
        s.parity = QSerialPort::EvenParity;
    else if (parity == u"o")
        s.parity = QSerialPort::OddParity;
    else if (parity == u"m")
        s.parity = QSerialPort::MarkParity;
    else if (parity == u"s")
        s.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return std::nullopt;
    s.dataBits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == u"1")
        s.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

} // namespace

QtSerialControl::QtSerialControl(Resolver resolver, QObject* parent)
    : SerialControl(parent)
    , m_resolver(std::move(resolver))
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        m_fetched = false;
        Q_EMIT readyRead();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A pulled adapter reports a resource error; a line whose other end hung up (a
        // closed pty, some USB drivers) reads end of file, which Qt reports as a read
        // error while the descriptor keeps signalling. Either is the end of the port:
        // it is closed at once, or the event loop would spin on it. A read that found
        // nothing because fetchPending() took it first is no failure.
        if (error == QSerialPort::ReadError && m_fetched && !lineIsDown()) {
            m_fetched = false;
            m_port.clearError();
            return;
        }
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
            markFailed();
    });
}

QtSerialControl::~QtSerialControl()
{
    // The pump must let go of the descriptor and of this object before either goes.
    stopStream();
}

bool QtSerialControl::lineIsDown()
{
    return !m_native || NativeSerial::lineIsDown(m_port.handle());
}

void QtSerialControl::setNativeIo(bool native)
{
    m_native = native && NativeSerial::Available;
}

void QtSerialControl::markFailed()
{
    if (!m_port.isOpen() || m_failed)
        return;
    if (m_stream) {
        // The loop must let go of the descriptor before it is closed and its number
        // reused; whoever streams hears of the end as a lost line, where it was.
        SerialPump::Report r = SerialPump::stop(m_stream);
        m_stream = 0;
        const quint64 serial = ++m_streamSerial;
        if (r.kind == SerialPump::Report::Kind::Progress)
            r.kind = SerialPump::Report::Kind::Lost;
        QMetaObject::invokeMethod(
            this,
            [this, serial, r] {
                if (serial == m_streamSerial)
                    Q_EMIT streamEnded(r);
            },
            Qt::QueuedConnection);
    }
    m_failed = true;
    m_port.close();
    // Told from the event loop: the failure can come in the middle of a send, and whoever
    // is sending must not be re-entered.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_failed)
                Q_EMIT failed();
        },
        Qt::QueuedConnection);
}

PortError QtSerialControl::classifyOpenError(
    QSerialPort::SerialPortError error, const QString& qtText, const QString& device)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return { PortError::InvalidPort, QStringLiteral("Invalid port number: there is no device %1").arg(device) };
    case QSerialPort::OpenError:
        return { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
    case QSerialPort::PermissionError:
        // Qt reports a port held by another program (its lock file, or the exclusive
        // flag answered with "busy") as a permission error too.
        if (qtText.contains(QLatin1String("lock"), Qt::CaseInsensitive)
            || qtText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
            return { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
        return { PortError::AccessDenied,
            QStringLiteral("Permission denied opening %1. Add your user to the group that owns the device "
                           "(usually dialout: sudo usermod -aG dialout $USER), then log out and in again.")
                .arg(device) };
    default:
        return { PortError::DeviceError, QStringLiteral("%1: %2").arg(device, qtText) };
    }
}

QString QtSerialControl::resolveDevice(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : path;
}

std::optional<PortError> QtSerialControl::open(int commPort, const QString& settings, int inputLen)
{
    if (m_port.isOpen())
        return PortError { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
    const QString device = m_resolver ? m_resolver(commPort) : QString();
    m_opened.clear();
    m_lowLatency = NativeSerial::LowLatency::Unsupported;
    if (device.isEmpty())
        return PortError { PortError::InvalidPort, QStringLiteral("Invalid port number: COM%1").arg(commPort) };
    const auto line = parseSettings(settings);
    if (!line)
        return PortError { 380, QStringLiteral("Invalid property value: %1").arg(settings) };
    // Open the device itself, not a link to it, so that the lock file is the one
    // every other program takes for that device. The link is followed now, at every
    // open: an adapter plugged back in may have come back under another node.
    const QString target = resolveDevice(device);
    m_opened = target;
    m_port.setPortName(target);
    m_port.setBaudRate(line->baud);
    m_port.setParity(line->parity);
    m_port.setDataBits(line->dataBits);
    m_port.setStopBits(line->stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const PortError e = classifyOpenError(m_port.error(), m_port.errorString(), target);
        m_port.clearError();
        return e;
    }
    // USB adapters hold received bytes for their latency timer unless asked not to; in a
    // lock-step exchange every answer would wait for it.
    m_lowLatency = NativeSerial::requestLowLatency(m_port.handle());
    m_inputLen = qMax(1, inputLen);
    m_failed = false;
    return std::nullopt;
}

void QtSerialControl::close()
{
    stopStream();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    m_ahead.clear();
    m_failed = false;
}

bool QtSerialControl::isOpen() const
{
    // A port that failed stays open to its user until it is closed, as a real one does.
    return m_port.isOpen() || m_failed;
}

std::optional<PortError> QtSerialControl::send(const QByteArray& bytes)
{
    if (m_failed)
        return PortError { PortError::DeviceError, QStringLiteral("The device went away") };
    if (!m_port.isOpen())
        return PortError { PortError::PortNotOpen, QStringLiteral("Port not open") };
    QString why;
    if (m_native) {
        // One byte at a time in lock step: straight to the driver, without QSerialPort's
        // write buffer and the write notifier it would arm and disarm for every byte.
        const NativeSerial::WriteResult r = NativeSerial::write(m_port.handle(), bytes);
        if (r.ok)
            return std::nullopt;
        why = r.why;
        if (r.deviceGone)
            markFailed();
    } else {
        if (m_port.write(bytes) == bytes.size() && m_port.flush())
            return std::nullopt;
        why = m_port.errorString();
    }
    return PortError { PortError::DeviceError, QStringLiteral("%1: %2").arg(m_opened, why) };
}

// Received bytes reach the buffer from the event loop as they come, so what is there is
// all there is: asking the driver again would cost system calls on every byte. Only
// fetchPending() asks it, and what it took comes after what the event loop delivered.
QByteArray QtSerialControl::input()
{
    QByteArray out = m_port.read(m_inputLen);
    if (out.size() < m_inputLen && !m_ahead.isEmpty()) {
        const qsizetype more = qMin(qsizetype(m_inputLen) - out.size(), m_ahead.size());
        out += m_ahead.left(more);
        m_ahead.remove(0, more);
    }
    return out;
}

int QtSerialControl::inBufferCount()
{
    return int(m_port.bytesAvailable() + m_ahead.size());
}

void QtSerialControl::discardInput()
{
    if (m_port.isOpen())
        m_port.skip(m_port.bytesAvailable());
    m_ahead.clear();
}

void QtSerialControl::fetchPending()
{
    // Without a driver call of its own the event loop's delivery is all there is.
    m_fetched = m_native && m_port.isOpen() && NativeSerial::readPending(m_port.handle(), &m_ahead);
}

bool QtSerialControl::streamingByDefault()
{
    static const bool on = qgetenv("TQ480VNX_SERIAL_PUMP").trimmed().toLower() != "off";
    return on;
}

bool QtSerialControl::startStream(std::vector<SerialPump::Step> steps, int timeoutMs, std::vector<int> marks)
{
    if (!m_streaming || !m_native || !SerialPump::Available || m_stream || m_failed || !m_port.isOpen())
        return false;
    discardInput();
    setReadNotification(false);
    const quint64 serial = ++m_streamSerial;
    // Called on the pump's thread under its lock; stopStream() takes that lock, so this
    // object cannot go away while a report is being posted to it.
    auto sink = [this, serial](const SerialPump::Report& report) {
        QMetaObject::invokeMethod(
            this, [this, serial, report] { streamReport(serial, report); }, Qt::QueuedConnection);
    };
    m_stream = SerialPump::start(int(m_port.handle()), std::move(steps), timeoutMs, std::move(marks), 100, sink);
    if (!m_stream)
        setReadNotification(true);
    return m_stream != 0;
}

void QtSerialControl::streamReport(quint64 serial, const SerialPump::Report& report)
{
    if (serial != m_streamSerial || !m_stream)
        return;
    if (report.kind == SerialPump::Report::Kind::Progress) {
        Q_EMIT streamProgress(report.answered);
        return;
    }
    SerialPump::stop(m_stream);
    m_stream = 0;
    Q_EMIT streamEnded(settleStream(report));
}

SerialPump::Report QtSerialControl::stopStream()
{
    if (!m_stream)
        return {};
    const SerialPump::Report r = SerialPump::stop(m_stream);
    m_stream = 0;
    ++m_streamSerial;
    return settleStream(r);
}

SerialPump::Report QtSerialControl::settleStream(SerialPump::Report r)
{
    using Kind = SerialPump::Report::Kind;
    if (r.kind == Kind::WriteFailed)
        r.why = QStringLiteral("%1: %2").arg(m_opened, r.why);
    if (r.kind == Kind::Lost || (r.kind == Kind::WriteFailed && r.deviceGone))
        markFailed();
    else if (m_port.isOpen())
        setReadNotification(true);
    return r;
}

void QtSerialControl::stopStreamAfterAnswer()
{
    if (m_stream)
        SerialPump::stopAfterAnswer(m_stream);
}

void QtSerialControl::setReadNotification(bool on)
{
    for (QSocketNotifier* n : m_port.findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Read)
            n->setEnabled(on);
    }
}
