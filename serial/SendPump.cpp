#include "serial/SendPump.h"
#include "serial/platform/Platform.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

namespace Tervane {

namespace {

// A send fails when the device takes none of its bytes for this long.
constexpr int SendStallMs = 3000;
constexpr int SendCheckMs = 100;

} // namespace

SendPump::SendPump(SerialPort *owner, QSerialPort *port, QObject *parent)
    : QObject(parent), m_owner(owner), m_port(port)
{
    m_writeReady = new QSocketNotifier(QSocketNotifier::Write, this);
    m_writeReady->setEnabled(false);
    connect(m_writeReady, &QSocketNotifier::activated, this, &SendPump::writeSome);
    // Where the system has no handle to wait on, the port says when it has written.
    connect(m_port, &QSerialPort::bytesWritten, this, &SendPump::writeSome);
    m_sendCheck = new QTimer(this);
    m_sendCheck->setInterval(SendCheckMs);
    connect(m_sendCheck, &QTimer::timeout, this, &SendPump::check);
}

void SendPump::portOpened()
{
    if (Platform::writeWaitsOnHandle())
        m_writeReady->setSocket(qintptr(m_port->handle()));
}

void SendPump::portClosed()
{
    m_writeReady->setEnabled(false);
}

void SendPump::start(const QByteArray &data, quint64 send, bool portOpen)
{
    m_sendId = send;
    m_sendData = data;
    m_sendWritten = 0;
    m_sendReason.clear();
    m_owner->m_sendWritten.store(0, std::memory_order_release);
    m_sending = true;
    if (!portOpen) {
        end(SendResult::Failed);
        return;
    }
    m_sinceProgress.start();
    m_sendCheck->start();
    writeSome();
}

bool SendPump::stop()
{
    const bool stopped = m_sending;
    if (stopped)
        halt();
    return stopped;
}

void SendPump::fail()
{
    if (m_sending)
        end(SendResult::Failed);
}

void SendPump::writeSome()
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
        end(SendResult::Sent);
}

void SendPump::check()
{
    // The device takes nothing: the rest is dropped, so it does not go out later in front of
    // the next line. What the driver holds already went out; it reaches the device when the
    // device takes it.
    if (m_sending && m_sinceProgress.elapsed() >= SendStallMs)
        end(SendResult::Failed);
}

void SendPump::halt()
{
    m_sending = false;
    m_sendData = QByteArray();
    m_sendCheck->stop();
    m_writeReady->setEnabled(false);
}

void SendPump::end(SendResult result)
{
    halt();
    m_owner->m_sendWritten.store(m_sendWritten, std::memory_order_release);
    m_owner->sendEndedOnPortThread(m_sendId, result, m_sendWritten, m_sendReason);
}

} // namespace Tervane
