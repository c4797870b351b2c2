#include "serial/PortWorker.h"
#include "serial/HandOver.h"
#include "serial/SendPump.h"

#include <QTimer>
#include <cstring>
#include <thread>

namespace Tervane {

namespace {

constexpr int DrainTimeoutMs = 1000;
constexpr int DrainCheckMs = 5;
// How often a port that holds bytes for a window thread still busy with the batch before looks
// whether it is done.
constexpr int ServedLookMs = 1;
// Only a little data is held so: replies and frames, whose times and pauses matter. More, as in a
// flood, waits for the window thread at once, which wakes it the moment it is done.
constexpr qint64 ServedLookBytes = 256;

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

// A refused frame in the user's words: the system's own word (often "Invalid argument") says
// nothing of what the line now does.
QString frameRefused(const LineFrame &asked, const QString &kept)
{
    return QStringLiteral("%1 asked, the device kept %2").arg(asked.name(), kept);
}

} // namespace

void PortWorker::createPort()
{
    m_port = new QSerialPort(this);
    m_port->setReadBufferSize(ReadBufferSize);
    connect(m_port, &QSerialPort::readyRead, this, &PortWorker::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &PortWorker::onError);
    m_gatherEnd = new QTimer(this);
    m_gatherEnd->setSingleShot(true);
    m_gatherEnd->setTimerType(Qt::PreciseTimer);
    connect(m_gatherEnd, &QTimer::timeout, this, &PortWorker::endGathering);
    m_pump = new SendPump(m_owner, m_port, this);
    m_drainCheck = new QTimer(this);
    m_drainCheck->setInterval(DrainCheckMs);
    connect(m_drainCheck, &QTimer::timeout, this, &PortWorker::checkDrain);
}

SerialPort::Result PortWorker::open(const QString &name, qint32 baudRate, bool rts, bool dtr,
                                    const LineFrame &frame)
{
    finishDrain();
    m_port->setPortName(name);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A rate every driver takes, so that the open itself never fails on the rate; the rate
    // asked for is set once the port is open, where a refusal is told apart from the others.
    m_port->setBaudRate(9600);
    if (!m_port->open(QIODevice::ReadWrite)) {
        // A name that names nothing is not found, whatever the lock-file step made of it (a
        // very long name fails there as access denied).
        const bool exists = !Platform::deviceMissing(name);
        const SerialPort::Result result{exists ? openErrorFrom(m_port->error())
                                               : SerialPort::NotFoundError,
                                        m_port->errorString()};
        m_port->clearError();
        return result;
    }
    // Another program that holds the port keeps it to itself.
    if (const auto lock = Platform::lockExclusive(*m_port); lock != Platform::Lock::PortLocked) {
        const bool busy = lock == Platform::Lock::PortHeld;
        const SerialPort::Result result{busy ? SerialPort::PermissionError : SerialPort::OpenError,
                                        Platform::lastError(*m_port)};
        m_port->close();
        return result;
    }
    if (!m_port->setBaudRate(baudRate)) {
        const SerialPort::Result result{SerialPort::BaudRateError, m_port->errorString()};
        m_port->close();
        m_port->clearError();
        return result;
    }
    if (QString reason; !setFrame(frame, reason)) {
        m_port->close();
        m_port->clearError();
        return {SerialPort::FrameError, reason};
    }
    // Linux raises RTS and DTR at every open: RTS follows the tick box (an asserted RTS
    // resets many boards), DTR follows its own, up by default because many devices send
    // nothing without it. A line that cannot be driven is only news where it was asked to
    // differ from that.
    const bool rtsSet = m_port->setRequestToSend(rts);
    const QString rtsReason = m_port->errorString();
    const bool dtrSet = m_port->setDataTerminalReady(dtr);
    const QString dtrReason = m_port->errorString();
    m_port->clearError();
    dropAhead();
    m_pump->portOpened();
    m_state = State::Reading;
    if (rts && !rtsSet)
        return {SerialPort::RtsError, rtsReason};
    if (!dtr && !dtrSet)
        return {SerialPort::DtrError, dtrReason};
    return {};
}

SerialPort::Result PortWorker::setModemLine(SerialPort::ModemLine line, bool on)
{
    if (m_state != State::Reading)
        return {};
    const bool rts = line == SerialPort::ModemLine::Rts;
    SerialPort::Result result;
    if (!(rts ? m_port->setRequestToSend(on) : m_port->setDataTerminalReady(on)))
        result = {rts ? SerialPort::RtsError : SerialPort::DtrError, m_port->errorString()};
    m_port->clearError();
    return result;
}

SerialPort::Result PortWorker::startBreak(int ms)
{
    if (m_state != State::Reading)
        return {SerialPort::BreakError, QStringLiteral("The port is not open")};
    if (!m_port->setBreakEnabled(true)) {
        const SerialPort::Result refused{SerialPort::BreakError, m_port->errorString()};
        m_port->clearError();
        return refused;
    }
    ++m_breaksHeld;
    QTimer::singleShot(ms, this, [this] {
        if (--m_breaksHeld == 0 && m_port->isOpen())
            m_port->setBreakEnabled(false);
        m_port->clearError();
    });
    return {};
}

void PortWorker::takeFromPort(qint64 us)
{
    if (m_aheadBegin == m_aheadEnd) {
        m_aheadBegin = m_aheadEnd = 0;
        m_markBegin = m_markEnd = 0;
    } else if (m_aheadEnd + ReadBufferSize > qint64(sizeof m_ahead)) {
        // Room for a full read of the port behind what is still waiting.
        const int kept = m_aheadEnd - m_aheadBegin;
        std::memmove(m_ahead, m_ahead + m_aheadBegin, size_t(kept));
        int marks = 0;
        for (int i = m_markBegin; i < m_markEnd; ++i)
            if (m_marks[i].end > m_aheadBegin)
                m_marks[marks++] = {m_marks[i].end - m_aheadBegin, m_marks[i].us};
        m_markBegin = 0;
        m_markEnd = marks;
        m_aheadBegin = 0;
        m_aheadEnd = kept;
    }
    const qint64 got = m_port->read(m_ahead + m_aheadEnd, qint64(sizeof m_ahead) - m_aheadEnd);
    if (got <= 0)
        return;
    m_aheadEnd += int(got);
    if (m_markEnd > m_markBegin && (m_marks[m_markEnd - 1].us == us || m_markEnd == MaxMarks))
        m_marks[m_markEnd - 1].end = m_aheadEnd;
    else
        m_marks[m_markEnd++] = {m_aheadEnd, us};
}

void PortWorker::dropAhead()
{
    m_aheadBegin = m_aheadEnd = 0;
    m_markBegin = m_markEnd = 0;
    m_lastReadUs = -1;
    m_gathering = false;
    if (m_gatherEnd)
        m_gatherEnd->stop();
}

void PortWorker::onReadyRead()
{
    const qint64 now = arrivalClockUs();
    const qint64 limitUs = m_owner->m_gatherLimitUs.load(std::memory_order_relaxed);
    const bool stream = m_lastReadUs >= 0 && now - m_lastReadUs < limitUs;
    m_lastReadUs = now;
    m_owner->m_lastReadUs.store(now, std::memory_order_relaxed);
    // Bytes still waiting from before (the handlers stepped aside for a call) are not held
    // any longer. The port holds only what it has just read: every read is taken here.
    const bool waitedBefore = m_aheadEnd > m_aheadBegin;
    takeFromPort(now);
    const qint64 held = m_aheadEnd - m_aheadBegin + m_port->bytesAvailable();
    if (m_gathering) {
        // The gathering's timer ends it; a full batch ends it sooner.
        if (held >= GatherBytes)
            endGathering();
        return;
    }
    if (stream && !waitedBefore && held < GatherBytes && m_state == State::Reading &&
        m_owner->m_handler.load(std::memory_order_acquire)) {
        m_gathering = true;
        m_owner->m_gatherings.fetch_add(1, std::memory_order_relaxed);
        m_gatherEnd->start(int((limitUs + 999) / 1000));
        return;
    }
    raiseDataReceived();
}

void PortWorker::raiseDataReceived()
{
    if (m_raising || m_gathering)
        return;
    m_raising = true;
    const SerialDataReceivedEventArgs args;
    while (m_state == State::Reading) {
        const auto handler = m_owner->m_handler.load(std::memory_order_acquire);
        if (!handler || m_owner->BytesToRead() <= 0)
            break;
        if (m_owner->m_callsPending.load(std::memory_order_acquire) > 0) {
            QMetaObject::invokeMethod(this, &PortWorker::raiseDataReceived, Qt::QueuedConnection);
            break;
        }
        if (!m_owner->m_handOver->served() &&
            m_aheadEnd - m_aheadBegin + m_port->bytesAvailable() < ServedLookBytes) {
            m_gathering = true;
            m_gatherEnd->start(ServedLookMs);
            break;
        }
        handler(m_owner, args);
    }
    m_raising = false;
}

void PortWorker::endGathering()
{
    if (!m_gathering)
        return;
    m_gathering = false;
    m_gatherEnd->stop();
    raiseDataReceived();
}

void PortWorker::handOverWaiting()
{
    m_gathering = false;
    m_gatherEnd->stop();
    const auto handler = m_owner->m_handler.load(std::memory_order_acquire);
    if (!handler || m_raising || m_state != State::Reading)
        return;
    m_raising = true;
    const SerialDataReceivedEventArgs args;
    // Bounded by what the port holds now: nothing is read from the device meanwhile.
    for (int before = m_owner->BytesToRead(); before > 0;) {
        handler(m_owner, args);
        const int after = m_owner->BytesToRead();
        if (after >= before)
            break;
        before = after;
    }
    m_raising = false;
}

bool PortWorker::close()
{
    handOverWaiting();
    const bool stopped = m_pump->stop();
    if (m_state != State::Reading) {
        if (m_state == State::Lost)
            m_state = State::Closed;
        return stopped;
    }
    m_state = State::Closed;
    dropAhead();
    if (stopped) {
        // A send stopped by Close ends at once: what it left in the port and the driver is
        // dropped rather than drained.
        m_port->clear(QSerialPort::Output);
        closePort();
    } else if (outputDrained()) {
        closePort();
    } else {
        // Pending output gets a second to drain, then is dropped: the kernel's own wait on
        // close can take 30 seconds. The port thread's event loop watches it, so neither
        // thread waits.
        m_state = State::Draining;
        m_drainDeadline = QDeadlineTimer(DrainTimeoutMs);
        m_drainCheck->start();
    }
    return stopped;
}

void PortWorker::finishDrain()
{
    if (m_state != State::Draining)
        return;
    while (!outputDrained() && !m_drainDeadline.hasExpired()) {
        if (m_port->bytesToWrite() > 0)
            m_port->waitForBytesWritten(int(qMax<qint64>(1, m_drainDeadline.remainingTime())));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closePort();
}

void PortWorker::startSend(const QByteArray &data, quint64 send)
{
    m_pump->start(data, send, m_state == State::Reading);
}

bool PortWorker::setFrame(const LineFrame &frame, QString &reason)
{
    const bool set = m_port->setDataBits(frame.dataBits) && m_port->setParity(frame.parity) &&
                     m_port->setStopBits(frame.stopBits);
    QString inForce = Platform::frameInForce(*m_port);
    if (set && (inForce.isEmpty() || inForce == frame.name()))
        return true;
    // Where the system does not say, the port's own account: the parts it last took.
    if (inForce.isEmpty())
        inForce = LineFrame{m_port->dataBits(), m_port->parity(), m_port->stopBits()}.name();
    reason = frameRefused(frame, inForce);
    return false;
}

void PortWorker::onError(QSerialPort::SerialPortError error)
{
    if (m_state != State::Reading)
        return;
    // A call that reports its own failure (an unsupported line setting), a wait that timed
    // out: told where they are made.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) {
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError &&
            error != QSerialPort::UnsupportedOperationError && error != QSerialPort::NotOpenError)
            m_owner->failedOnPortThread(m_owner->m_session.load(), m_port->errorString());
        return;
    }
    // A vanished device shows as a storm of read errors on an open port: the first one
    // ends the connection, the rest find the port closed. What came before it is delivered.
    handOverWaiting();
    const QString reason = m_port->errorString();
    m_state = State::Lost;
    m_pump->portClosed();
    m_port->close();
    m_port->clearError();
    dropAhead();
    m_owner->lostOnPortThread(m_owner->m_session.load(), reason);
    // After the loss report, so the window learns of the loss first and of the send's end,
    // with what went out, last.
    m_pump->fail();
}

void PortWorker::checkDrain()
{
    if (m_state != State::Draining)
        m_drainCheck->stop();
    else if (outputDrained() || m_drainDeadline.hasExpired())
        closePort();
}

void PortWorker::closePort()
{
    m_drainCheck->stop();
    m_pump->portClosed();
    if (m_port->isOpen()) {
        if (!outputDrained())
            m_port->clear(QSerialPort::Output);
        m_port->close();
    }
    m_port->clearError();
    dropAhead();
    m_state = State::Closed;
}

} // namespace Tervane
