#include "serial/SerialPort.h"
#include "serial/HandOver.h"
#include "serial/platform/Platform.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <thread>

namespace Tervane {

namespace {

// Bounded, so that a flood waits in the tty rather than in memory; the device's own flow
// control, if any, is not ours to keep: the port runs without it.
constexpr qint64 ReadBufferSize = 4096;
// A send fails when the device takes none of its bytes for this long.
constexpr int SendStallMs = 3000;
constexpr int SendCheckMs = 100;
constexpr int DrainTimeoutMs = 1000;
constexpr int DrainCheckMs = 5;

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
//   Closed   -> Reading  open() succeeded: the port is open, handlers run while bytes wait.
//   Reading  -> Closed   close() with nothing left in the driver: the port closes at once.
//   Reading  -> Draining close() with output in the driver: no handler runs any more; the
//                        port thread's event loop watches the output drain for at most a second.
//   Draining -> Closed   drained, or the second is over (the rest is dropped); an open() in
//                        the meantime waits for it.
//   Reading  -> Lost     the first read or resource error (the device went away): the port
//                        closes at once and the owner reports the loss to the window thread,
//                        which closes as by Close Port (close() then finds nothing to do).
//   Lost     -> Reading  a later open() succeeded.
// Bytes taken ahead are dropped on every change, so none crosses from one connection to the next.
// One send at a time goes out from the event loop, handed to the driver as it takes it; it ends
// when every byte is in the driver, when the device takes nothing for a few seconds, when the
// device goes away, or at close().
class PortWorker : public QObject {
public:
    enum class State { Closed, Reading, Draining, Lost };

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
        m_writeReady = new QSocketNotifier(QSocketNotifier::Write, this);
        m_writeReady->setEnabled(false);
        connect(m_writeReady, &QSocketNotifier::activated, this, &PortWorker::writeSome);
        // Where the system has no handle to wait on, the port says when it has written.
        connect(m_port, &QSerialPort::bytesWritten, this, &PortWorker::writeSome);
        m_sendCheck = new QTimer(this);
        m_sendCheck->setInterval(SendCheckMs);
        connect(m_sendCheck, &QTimer::timeout, this, &PortWorker::checkSend);
        m_drainCheck = new QTimer(this);
        m_drainCheck->setInterval(DrainCheckMs);
        connect(m_drainCheck, &QTimer::timeout, this, &PortWorker::checkDrain);
    }

    SerialPort::Error open(const QString &name, qint32 baudRate, bool rts, bool dtr,
                           const LineFrame &frame)
    {
        finishDrain();
        m_reason.clear();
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
            const auto error = exists ? openErrorFrom(m_port->error()) : SerialPort::NotFoundError;
            m_reason = m_port->errorString();
            m_port->clearError();
            return error;
        }
        // Another program that holds the port keeps it to itself.
        if (const auto lock = Platform::lockExclusive(*m_port);
            lock != Platform::Lock::PortLocked) {
            const bool busy = lock == Platform::Lock::PortHeld;
            m_reason = Platform::lastError(*m_port);
            m_port->close();
            return busy ? SerialPort::PermissionError : SerialPort::OpenError;
        }
        if (!m_port->setBaudRate(baudRate)) {
            m_reason = m_port->errorString();
            m_port->close();
            m_port->clearError();
            return SerialPort::BaudRateError;
        }
        if (!setFrame(frame, m_reason)) {
            m_port->close();
            m_port->clearError();
            return SerialPort::FrameError;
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
        if (Platform::writeWaitsOnHandle())
            m_writeReady->setSocket(qintptr(m_port->handle()));
        m_state = State::Reading;
        if (rts && !rtsSet) {
            m_reason = rtsReason;
            return SerialPort::RtsError;
        }
        if (!dtr && !dtrSet) {
            m_reason = dtrReason;
            return SerialPort::DtrError;
        }
        return SerialPort::NoError;
    }

    // Sets a modem line on the open port; false with the port's reason when it is refused.
    // Closed, there is nothing to set: the next open sets it.
    bool setLine(bool rtsLine, bool on, QString &reason)
    {
        if (m_state != State::Reading)
            return true;
        const bool set = rtsLine ? m_port->setRequestToSend(on) : m_port->setDataTerminalReady(on);
        if (!set)
            reason = m_port->errorString();
        m_port->clearError();
        return set;
    }

    // Holds the line in break for `ms` and lets it go again from a timer, so the port thread
    // goes on reading meanwhile. Breaks asked for while one is held make one longer break.
    bool startBreak(int ms, QString &reason)
    {
        if (m_state != State::Reading) {
            reason = QStringLiteral("The port is not open");
            return false;
        }
        if (!m_port->setBreakEnabled(true)) {
            reason = m_port->errorString();
            m_port->clearError();
            return false;
        }
        ++m_breaksHeld;
        QTimer::singleShot(ms, this, [this] {
            if (--m_breaksHeld == 0 && m_port->isOpen())
                m_port->setBreakEnabled(false);
            m_port->clearError();
        });
        return true;
    }
    int m_breaksHeld = 0;

    // Returns whether it stopped a send.
    bool close()
    {
        const bool stopped = m_sending;
        if (stopped)
            stopSend();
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

    // Ends a drain now, waiting out the rest of its second: before an open and before the thread
    // ends.
    void finishDrain()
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

    void startSend(const QByteArray &data, quint64 send)
    {
        m_sendId = send;
        m_sendData = data;
        m_sendWritten = 0;
        m_sendReason.clear();
        m_owner->m_sendWritten.store(0, std::memory_order_release);
        m_sending = true;
        if (m_state != State::Reading) {
            endSend(SendResult::Failed);
            return;
        }
        m_sinceProgress.start();
        m_sendCheck->start();
        writeSome();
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
    // Sets the frame on the open port and reads back what the driver took: a driver keeps the
    // parts it cannot do without saying so.
    bool setFrame(const LineFrame &frame, QString &reason)
    {
        const bool set = m_port->setDataBits(frame.dataBits) && m_port->setParity(frame.parity) &&
                         m_port->setStopBits(frame.stopBits);
        if (!set) {
            reason = m_port->errorString();
            return false;
        }
        const QString inForce = Platform::frameInForce(*m_port);
        if (!inForce.isEmpty() && inForce != frame.name()) {
            reason = QStringLiteral("The device keeps %1").arg(inForce);
            return false;
        }
        return true;
    }

    void onError(QSerialPort::SerialPortError error)
    {
        if (m_state != State::Reading)
            return;
        // A call that reports its own failure (an unsupported line setting), a wait that timed
        // out: told where they are made.
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) {
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError &&
                error != QSerialPort::UnsupportedOperationError &&
                error != QSerialPort::NotOpenError)
                m_owner->failedOnPortThread(m_owner->m_session.load(), m_port->errorString());
            return;
        }
        // A vanished device shows as a storm of read errors on an open port: the first one
        // ends the connection, the rest find the port closed.
        const QString reason = m_port->errorString();
        m_state = State::Lost;
        m_writeReady->setEnabled(false);
        m_port->close();
        m_port->clearError();
        dropAhead();
        m_owner->lostOnPortThread(m_owner->m_session.load(), reason);
        // After the loss report, so the window learns of the loss first and of the send's end,
        // with what went out, last.
        if (m_sending)
            endSend(SendResult::Failed);
    }

    // Bytes the driver still holds for the device.
    qint64 driverQueued() const { return Platform::outputQueued(*m_port); }
    bool outputDrained() const { return m_port->bytesToWrite() == 0 && driverQueued() == 0; }

    void checkDrain()
    {
        if (m_state != State::Draining)
            m_drainCheck->stop();
        else if (outputDrained() || m_drainDeadline.hasExpired())
            closePort();
    }

    // Closes the device. Only what did not drain is dropped: on a pseudo-terminal a flush also
    // discards what already went out and waits unread at the other end.
    void closePort()
    {
        m_drainCheck->stop();
        m_writeReady->setEnabled(false);
        if (m_port->isOpen()) {
            if (!outputDrained())
                m_port->clear(QSerialPort::Output);
            m_port->close();
        }
        m_port->clearError();
        dropAhead();
        m_state = State::Closed;
    }

    // Hands the driver as much of the send as it takes now; the rest waits until it takes more.
    // Written past the port's own buffer, so that what the driver took is known to the byte and
    // what it did not take can be dropped without dropping what it holds.
    void writeSome()
    {
        while (m_sending && m_sendWritten < m_sendData.size()) {
            const qint64 n = Platform::writeNow(*m_port, m_sendData.constData() + m_sendWritten,
                                                m_sendData.size() - m_sendWritten);
            if (n > 0) {
                m_sendWritten += n;
                m_owner->m_sendWritten.store(m_sendWritten, std::memory_order_release);
                m_sinceProgress.start();
                continue;
            }
            // Full: go on when the driver takes more. Any other failure: a device that went
            // away is reported by the read side, otherwise the send fails when nothing moves,
            // with the system's word on it.
            if (n < 0)
                m_sendReason = Platform::lastError(*m_port);
            m_writeReady->setEnabled(n == 0 && Platform::writeWaitsOnHandle());
            return;
        }
        if (m_sending)
            endSend(SendResult::Sent);
    }

    void checkSend()
    {
        // The device takes nothing: the rest is dropped, so it does not go out later in front of
        // the next line. What the driver holds already went out; it reaches the device when the
        // device takes it.
        if (m_sending && m_sinceProgress.elapsed() >= SendStallMs)
            endSend(SendResult::Failed);
    }

    void stopSend()
    {
        m_sending = false;
        m_sendData = QByteArray();
        m_sendCheck->stop();
        m_writeReady->setEnabled(false);
    }

    void endSend(SendResult result)
    {
        stopSend();
        m_owner->m_sendWritten.store(m_sendWritten, std::memory_order_release);
        m_owner->sendEndedOnPortThread(m_sendId, result, m_sendWritten, m_sendReason);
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

public:
    // The system's word on the last open's failure, or on RTS that could not be set.
    QString m_reason;

private:
    QTimer *m_drainCheck = nullptr;
    QDeadlineTimer m_drainDeadline;
    // The send going on, if any.
    bool m_sending = false;
    quint64 m_sendId = 0;
    QByteArray m_sendData;
    qint64 m_sendWritten = 0;
    QString m_sendReason;
    QElapsedTimer m_sinceProgress;
    QTimer *m_sendCheck = nullptr;
    QSocketNotifier *m_writeReady = nullptr;
};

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
    Close();
    // Output still draining gets the rest of its second; the device must be closed by us, not
    // by the kernel's own wait of up to 30 seconds.
    runOnPortThread([this] { m_worker->finishDrain(); });
    m_handler.store(nullptr, std::memory_order_release);
    m_thread.quit();
    // A handler may still be handing over a record that reached the port before the close.
    waitOnWindowThread([this] { return m_thread.wait(QDeadlineTimer(0)); });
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
    m_handOver->serveUntil(done);
}

SerialPort::Error SerialPort::Open()
{
    if (IsOpen())
        return OpenError;
    Error result = OpenError;
    const QString name = m_portName;
    const qint32 rate = m_baudRate;
    const bool rts = m_rtsEnable;
    const bool dtr = m_dtrEnable;
    const LineFrame frame = m_frame;
    // A new session before the port opens, so a loss report from it carries the right one.
    m_session.fetch_add(1);
    runOnPortThread([&] {
        result = m_worker->open(name, rate, rts, dtr, frame);
        m_errorString = m_worker->m_reason;
    });
    if (result == NoError || result == RtsError || result == DtrError)
        m_portOpen.store(true, std::memory_order_release);
    return result;
}

bool SerialPort::applyRtsEnable(bool enable)
{
    m_rtsEnable = enable;
    if (!IsOpen())
        return true;
    bool set = true;
    QString reason;
    runOnPortThread([&] { set = m_worker->setLine(true, enable, reason); });
    if (!set)
        m_errorString = reason;
    return set;
}

bool SerialPort::applyDtrEnable(bool enable)
{
    m_dtrEnable = enable;
    if (!IsOpen())
        return true;
    bool set = true;
    QString reason;
    runOnPortThread([&] { set = m_worker->setLine(false, enable, reason); });
    if (!set)
        m_errorString = reason;
    return set;
}

void SerialPort::Close()
{
    if (!IsOpen())
        return;
    m_portOpen.store(false, std::memory_order_release);
    bool stopped = false;
    runOnPortThread([&] { stopped = m_worker->close(); });
    // A send that ended before the close has its end on the way; one the close stopped ends here.
    if (stopped && m_sending) {
        m_sending = false;
        emit sendEnded(SendResult::Stopped, SendWritten(), m_sendTotal);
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
    QByteArray data = bytes;
    m_sending = true;
    m_sendTotal = data.size();
    m_sendWritten.store(0, std::memory_order_release);
    const quint64 send = ++m_sendId;
    QMetaObject::invokeMethod(
        m_worker, [this, data = std::move(data), send] { m_worker->startSend(data, send); },
        Qt::QueuedConnection);
    return true;
}

void SerialPort::sendEndedOnPortThread(quint64 send, SendResult result, qint64 written,
                                       const QString &reason)
{
    // Told on the window thread, and only for the send still going on there: one that Close
    // has stopped has already ended.
    QMetaObject::invokeMethod(
        this,
        [this, send, result, written, reason] {
            if (!m_sending || m_sendId != send)
                return;
            m_sending = false;
            m_sendFailure = reason;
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

bool SerialPort::MoreArriving()
{
    return m_worker->arriving();
}

int SerialPort::ReadByte()
{
    return m_worker->takeByte();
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

bool SerialPort::SendBreak(int ms)
{
    bool sent = false;
    QString reason;
    if (IsOpen())
        runOnPortThread([&] { sent = m_worker->startBreak(ms, reason); });
    else
        reason = QStringLiteral("The port is not open");
    if (!sent)
        m_errorString = reason;
    return sent;
}

} // namespace Tervane
