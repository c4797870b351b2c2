#include "serial/SerialPort.h"
#include "capture/ArrivalClock.h"
#include "serial/HandOver.h"
#include "serial/PortWorker.h"

#include <QDeadlineTimer>
#include <QSerialPortInfo>
#include <QThread>
#include <memory>

namespace Tervane {

SerialPort::SerialPort() : m_handOver(new HandOver(this))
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
    shutDown(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool SerialPort::shutDown(QDeadlineTimer deadline)
{
    if (m_shutDown)
        return true;
    m_handler.store(nullptr, std::memory_order_release);
    if (IsOpen()) {
        m_portOpen.store(false, std::memory_order_release);
        m_waiting.clear();
    }
    // Output still draining gets the rest of its second; the device must be closed by us, not
    // by the kernel's own wait of up to 30 seconds. The call owns what it uses: a port thread
    // held past the deadline runs it later, on a port left to the process's end.
    PortWorker *worker = m_worker;
    QThread *thread = &m_thread;
    const bool closed = runOnPortThreadWithin(
        [worker, thread] {
            worker->close();
            worker->finishDrain();
            thread->quit();
        },
        deadline);
    if (closed) {
        // A handler may still be handing over a record that reached the port before the close.
        waitOnWindowThread(
            [&] { return m_thread.wait(QDeadlineTimer(0)) || deadline.hasExpired(); });
        m_shutDown = m_thread.isFinished();
    }
    // Whoever handed the records may be gone after this: what the held thread hands over
    // later goes nowhere.
    if (!m_shutDown)
        m_handOver->discard();
    return m_shutDown;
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

bool SerialPort::runOnPortThreadWithin(std::function<void()> call, QDeadlineTimer deadline)
{
    m_callsPending.fetch_add(1, std::memory_order_acq_rel);
    const auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        m_worker,
        [call = std::move(call), done] {
            call();
            done->store(true, std::memory_order_release);
        },
        Qt::QueuedConnection);
    waitOnWindowThread(
        [&] { return done->load(std::memory_order_acquire) || deadline.hasExpired(); });
    m_callsPending.fetch_sub(1, std::memory_order_acq_rel);
    return done->load(std::memory_order_acquire);
}

void SerialPort::waitOnWindowThread(const std::function<bool()> &done)
{
    m_handOver->serveUntil(done);
}

SerialPort::Result SerialPort::Open()
{
    if (IsOpen())
        return {OpenError, QString()};
    Result result;
    const QString name = m_portName;
    const qint32 rate = m_baudRate;
    const bool rts = m_rtsEnable;
    const bool dtr = m_dtrEnable;
    const LineFrame frame = m_frame;
    // A new session before the port opens, so a loss report from it carries the right one.
    m_session.fetch_add(1);
    runOnPortThread([&] { result = m_worker->open(name, rate, rts, dtr, frame); });
    if (result.opened())
        m_portOpen.store(true, std::memory_order_release);
    return result;
}

SerialPort::Result SerialPort::applyModemLine(ModemLine line, bool on)
{
    (line == ModemLine::Rts ? m_rtsEnable : m_dtrEnable) = on;
    if (!IsOpen())
        return {};
    Result result;
    runOnPortThread([&] { result = m_worker->setModemLine(line, on); });
    return result;
}

SerialPort::Result SerialPort::SendBreak(int ms)
{
    if (!IsOpen())
        return {BreakError, QStringLiteral("The port is not open")};
    Result result;
    runOnPortThread([&] { result = m_worker->startBreak(ms); });
    return result;
}

void SerialPort::Close()
{
    if (!IsOpen())
        return;
    m_portOpen.store(false, std::memory_order_release);
    bool stopped = false;
    runOnPortThread([&] { stopped = m_worker->close(); });
    // What waits is dropped; a send among it ends here, as one the close stopped does. One that
    // ended before the close has its end on the way.
    const bool sendWaited = m_sending && !(m_inFlight && !m_inFlightKeys);
    m_waiting.clear();
    if (stopped && m_inFlight) {
        const qint64 written = SendWritten();
        const bool keys = m_inFlightKeys;
        m_inFlight = false;
        if (!keys && m_sending) {
            m_sending = false;
            emit sendEnded(SendResult::Stopped, written, m_sendTotal);
        }
    }
    if (sendWaited && m_sending) {
        m_sending = false;
        emit sendEnded(SendResult::Stopped, 0, m_sendTotal);
    }
}

bool SerialPort::WriteLine(const QString &text)
{
    return Write(text.toUtf8() + '\n');
}

bool SerialPort::Write(const QByteArray &bytes)
{
    if (!IsOpen() || m_sending)
        return false;
    m_sending = true;
    m_sendTotal = bytes.size();
    m_waiting.push_back({bytes, false});
    startNext();
    return true;
}

bool SerialPort::WriteKeys(const QByteArray &bytes)
{
    if (!IsOpen())
        return false;
    // Keys typed while others wait join them: one write for all, in the order typed.
    if (!m_waiting.empty() && m_waiting.back().keys)
        m_waiting.back().data += bytes;
    else
        m_waiting.push_back({bytes, true});
    startNext();
    return true;
}

void SerialPort::startNext()
{
    if (m_inFlight || m_waiting.empty())
        return;
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_inFlight = true;
    m_inFlightKeys = next.keys;
    m_inFlightTotal = next.data.size();
    m_sendWritten.store(0, std::memory_order_release);
    const quint64 send = ++m_sendId;
    QMetaObject::invokeMethod(
        m_worker, [this, data = std::move(next.data), send] { m_worker->startSend(data, send); },
        Qt::QueuedConnection);
}

void SerialPort::sendEndedOnPortThread(quint64 send, SendResult result, qint64 written,
                                       const QString &reason)
{
    // Told on the window thread, and only for what is still out there: what Close has stopped
    // has already ended.
    QMetaObject::invokeMethod(
        this,
        [this, send, result, written, reason] {
            if (!m_inFlight || m_sendId != send)
                return;
            m_inFlight = false;
            m_sendFailure = reason;
            if (m_inFlightKeys) {
                const qint64 total = m_inFlightTotal;
                // Keys after keys that failed would only fail in turn, seconds apart.
                if (result == SendResult::Failed)
                    std::erase_if(m_waiting, [](const Waiting &w) { return w.keys; });
                startNext();
                if (result == SendResult::Failed)
                    emit keysFailed(written, total);
                return;
            }
            m_sending = false;
            startNext();
            emit sendEnded(result, written, m_sendTotal);
        },
        Qt::QueuedConnection);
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

int SerialPort::ReadByte()
{
    return m_worker->takeByte();
}

qint64 SerialPort::ReadTimeUs()
{
    return m_worker->readTimeUs();
}

int SerialPort::ReadRun()
{
    return m_worker->readRun();
}

bool SerialPort::InStream() const
{
    const qint64 last = m_lastReadUs.load(std::memory_order_relaxed);
    return last >= 0 && arrivalClockUs() - last < m_gatherLimitUs.load(std::memory_order_relaxed);
}

void SerialPort::lostOnPortThread(quint64 session, const QString &reason)
{
    // Reported on the window thread, and only for the connection that was lost: a later open
    // must not be closed by a stale report.
    QMetaObject::invokeMethod(
        this,
        [this, session, reason] {
            if (!IsOpen() || m_session.load() != session)
                return;
            m_portOpen.store(false, std::memory_order_release);
            emit connectionLost(reason);
        },
        Qt::QueuedConnection);
}

void SerialPort::failedOnPortThread(quint64 session, const QString &reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, session, reason] {
            if (IsOpen() && m_session.load() == session)
                emit portError(reason);
        },
        Qt::QueuedConnection);
}

} // namespace Tervane
