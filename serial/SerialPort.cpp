#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <thread>

namespace Tervane {

namespace {

// Bounded, so that a flood waits in the tty (keeping its flow control) rather than in memory.
constexpr qint64 ReadBufferSize = 4096;
constexpr int SendTimeoutMs = 1000;
constexpr int DrainTimeoutMs = 1000;

SerialPort::Error openErrorFrom(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return SerialPort::NotFoundError;
    case QSerialPort::PermissionError:
        return SerialPort::PermissionError;
    default:
        return SerialPort::OpenError;
    }
}

} // namespace

// Owns the QSerialPort on the port thread and raises data-received while bytes wait.
//
// Its lifecycle, all on the port thread:
//   Closed  -> Reading  open() succeeded: the port is open, handlers run while bytes wait.
//   Reading -> Closed   close(): output drains for at most a second, the port closes.
//   Reading -> Lost     the first read or resource error (the device went away): the port
//                       closes at once and the owner reports the loss to the window thread,
//                       which closes as by Close Port (close() then finds nothing to do).
//   Lost    -> Reading  a later open() succeeded.
// Bytes taken ahead are dropped on every change, so none crosses from one connection to the next.
class PortWorker : public QObject {
public:
    enum class State { Closed, Reading, Lost };

    explicit PortWorker(SerialPort *owner) : m_owner(owner) {}

    // Bytes waiting: those taken ahead, refilled from the port when none are left, and those
    // the port still holds.
    int waiting()
    {
        if (m_aheadBegin == m_aheadEnd)
            fillAhead();
        return m_aheadEnd - m_aheadBegin + int(m_port->bytesAvailable());
    }

    // Bytes the driver holds that the port has not read yet.
    bool arriving() const
    {
        return m_state == State::Reading && Platform::bytesQueuedInDriver(*m_port);
    }

    // The next waiting byte 0-255, or -1 when none is waiting.
    int takeByte()
    {
        if (m_aheadBegin == m_aheadEnd) {
            fillAhead();
            if (m_aheadBegin == m_aheadEnd)
                return -1;
        }
        return static_cast<quint8>(m_ahead[m_aheadBegin++]);
    }

    void createPort()
    {
        m_port = new QSerialPort(this);
        m_port->setReadBufferSize(ReadBufferSize);
        connect(m_port, &QSerialPort::readyRead, this, &PortWorker::raiseDataReceived);
        connect(m_port, &QSerialPort::errorOccurred, this, &PortWorker::onError);
    }

    SerialPort::Error open(const QString &name, qint32 baudRate, bool rts)
    {
        m_port->setPortName(name);
        m_port->setDataBits(QSerialPort::Data8);
        m_port->setParity(QSerialPort::NoParity);
        m_port->setStopBits(QSerialPort::OneStop);
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        m_port->setBaudRate(9600);
        if (!m_port->open(QIODevice::ReadWrite)) {
            // A name that names nothing is not found, whatever the lock-file step made of it (a
            // very long name fails there as access denied).
            const bool exists = !Platform::deviceMissing(name);
            const auto error = exists ? openErrorFrom(m_port->error()) : SerialPort::NotFoundError;
            m_port->clearError();
            return error;
        }
        // Another program that holds the port keeps it to itself.
        if (const auto lock = Platform::lockExclusive(*m_port);
            lock != Platform::Lock::PortLocked) {
            const bool busy = lock == Platform::Lock::PortHeld;
            m_port->close();
            return busy ? SerialPort::PermissionError : SerialPort::OpenError;
        }
        if (!m_port->setBaudRate(baudRate)) {
            m_port->close();
            m_port->clearError();
            return SerialPort::BaudRateError;
        }
        // Linux raises RTS and DTR at every open: RTS follows the tick box (an asserted RTS
        // resets many boards), DTR stays up because many devices send nothing without it.
        const bool rtsSet = m_port->setRequestToSend(rts);
        m_port->setDataTerminalReady(true);
        m_port->clearError();
        dropAhead();
        m_state = State::Reading;
        return rts && !rtsSet ? SerialPort::RtsError : SerialPort::NoError;
    }

    void close()
    {
        if (m_state != State::Reading) {
            m_state = State::Closed;
            return;
        }
        m_state = State::Closed;
        // Pending output gets a second to drain, then is dropped: the kernel's own wait on
        // close can take 30 seconds.
        QDeadlineTimer deadline(DrainTimeoutMs);
        while (m_port->bytesToWrite() > 0 && !deadline.hasExpired())
            m_port->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
        qint64 queued = 0;
        while ((queued = Platform::outputQueued(*m_port)) > 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Only what did not drain is dropped: on a pseudo-terminal a flush also discards what
        // already went out and waits unread at the other end.
        if (queued > 0)
            Platform::discardOutput(*m_port);
        m_port->close();
        m_port->clearError();
        dropAhead();
    }

    bool writeLine(const QByteArray &data)
    {
        if (!m_port->isOpen())
            return false;
        if (m_port->write(data) != data.size()) {
            m_port->clearError();
            return false;
        }
        QDeadlineTimer deadline(SendTimeoutMs);
        while (m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
            if (!m_port->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))) &&
                !m_port->isOpen())
                return false;
        }
        if (m_port->bytesToWrite() > 0) {
            // What did not go out in time is dropped, so a failed send does not go out later.
            m_port->clear(QSerialPort::Output);
            return false;
        }
        return true;
    }

    // Runs the handler while bytes wait, so none sits waiting for the device to send more. It
    // steps aside when the window thread has a call waiting and resumes after it.
    void raiseDataReceived()
    {
        if (m_raising)
            return;
        m_raising = true;
        const SerialDataReceivedEventArgs args;
        while (m_state == State::Reading) {
            const auto handler = m_owner->m_handler.load(std::memory_order_acquire);
            if (!handler || m_owner->BytesToRead() <= 0)
                break;
            if (m_owner->m_callsPending.load(std::memory_order_acquire) > 0) {
                QMetaObject::invokeMethod(this, &PortWorker::raiseDataReceived,
                                          Qt::QueuedConnection);
                break;
            }
            handler(m_owner, args);
        }
        m_raising = false;
    }

private:
    void onError(QSerialPort::SerialPortError error)
    {
        // A vanished device shows as a storm of read errors on an open port: the first one
        // ends the connection, the rest find the port closed.
        if (m_state != State::Reading ||
            (error != QSerialPort::ResourceError && error != QSerialPort::ReadError))
            return;
        m_state = State::Lost;
        m_port->close();
        m_port->clearError();
        dropAhead();
        m_owner->lostOnPortThread(m_owner->m_session.load());
    }

    // Reading more than the port holds also lets QSerialPort take from the device again once
    // its bounded buffer has been drained.
    void fillAhead()
    {
        const qint64 got = m_port->read(m_ahead, sizeof m_ahead);
        m_aheadBegin = 0;
        m_aheadEnd = got > 0 ? int(got) : 0;
    }
    void dropAhead() { m_aheadBegin = m_aheadEnd = 0; }

    SerialPort *m_owner;
    QSerialPort *m_port = nullptr;
    // Taken from the port in one read and handed out byte by byte: a trip through QIODevice
    // for every byte costs more than the hand-over itself.
    char m_ahead[2 * ReadBufferSize];
    int m_aheadBegin = 0;
    int m_aheadEnd = 0;
    State m_state = State::Closed;
    bool m_raising = false;
};

SerialPort::SerialPort(WaitStep waitServing) : m_waitServing(std::move(waitServing))
{
    m_thread.setObjectName(QStringLiteral("serial port"));
    m_worker = new PortWorker(this);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    runOnPortThread([this] { m_worker->createPort(); });
}

SerialPort::~SerialPort()
{
    Close();
    m_handler.store(nullptr, std::memory_order_release);
    m_thread.quit();
    // A handler may still be handing over a record that reached the port before the close.
    waitOnWindowThread([this] { return m_thread.wait(QDeadlineTimer(0)); });
}

QStringList SerialPort::GetPortNames()
{
    return GetPortNames(QSerialPortInfo::availablePorts());
}

QStringList SerialPort::GetPortNames(const QList<QSerialPortInfo> &ports)
{
    QStringList names;
    for (const QSerialPortInfo &info : ports)
        names.append(info.systemLocation());
    return names;
}

void SerialPort::runOnPortThread(const std::function<void()> &call)
{
    m_callsPending.fetch_add(1, std::memory_order_acq_rel);
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(
        m_worker,
        [&call, &done] {
            call();
            done.store(true, std::memory_order_release);
        },
        Qt::QueuedConnection);
    waitOnWindowThread([&done] { return done.load(std::memory_order_acquire); });
    m_callsPending.fetch_sub(1, std::memory_order_acq_rel);
}

void SerialPort::waitOnWindowThread(const std::function<bool()> &done)
{
    if (m_waitServing) {
        m_waitServing(done);
        return;
    }
    while (!done())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

SerialPort::Error SerialPort::Open()
{
    if (IsOpen())
        return OpenError;
    Error result = OpenError;
    const QString name = m_portName;
    const qint32 rate = m_baudRate;
    const bool rts = m_rtsEnable;
    // A new session before the port opens, so a loss report from it carries the right one.
    m_session.fetch_add(1);
    runOnPortThread([&] { result = m_worker->open(name, rate, rts); });
    if (result == NoError || result == RtsError)
        m_portOpen.store(true, std::memory_order_release);
    return result;
}

void SerialPort::Close()
{
    if (!IsOpen())
        return;
    m_portOpen.store(false, std::memory_order_release);
    runOnPortThread([this] { m_worker->close(); });
}

bool SerialPort::WriteLine(const QString &text)
{
    if (!IsOpen())
        return false;
    const QByteArray data = text.toUtf8() + '\n';
    bool ok = false;
    runOnPortThread([&] { ok = m_worker->writeLine(data); });
    return ok;
}

void SerialPort::addDataReceived(DataReceivedHandler handler)
{
    m_handler.store(handler, std::memory_order_release);
    // Bytes that arrived before the handler was attached are handed over now.
    QMetaObject::invokeMethod(m_worker, &PortWorker::raiseDataReceived, Qt::QueuedConnection);
}

void SerialPort::removeDataReceived(DataReceivedHandler handler)
{
    DataReceivedHandler expected = handler;
    m_handler.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int SerialPort::BytesToRead()
{
    return m_worker->waiting();
}

bool SerialPort::MoreArriving()
{
    return m_worker->arriving();
}

int SerialPort::ReadByte()
{
    return m_worker->takeByte();
}

void SerialPort::lostOnPortThread(quint64 session)
{
    // Reported on the window thread, and only for the connection that was lost: a later open
    // must not be closed by a stale report.
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (!IsOpen() || m_session.load() != session)
                return;
            m_portOpen.store(false, std::memory_order_release);
            emit connectionLost();
        },
        Qt::QueuedConnection);
}

} // namespace Tervane
