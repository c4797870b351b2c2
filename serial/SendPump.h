#pragma once

#include "serial/SerialPort.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSerialPort;
class QSocketNotifier;
class QTimer;

namespace Tervane {

// The send going on, on the port thread: one at a time, handed to the driver as it takes it,
// from the port thread's event loop. It ends when every byte is in the driver, when the device
// takes nothing for a few seconds, when the device goes away (fail()), or at Close (stop()). What
// went out is counted in the owner's SendWritten(); the end is told through the owner.
class SendPump : public QObject {
public:
    // Lives on the port thread with `port`, which its parent (the port worker) owns.
    SendPump(SerialPort *owner, QSerialPort *port, QObject *parent);

    // The port has opened: readiness to take more is watched on its handle from now on.
    void portOpened();
    // The port has closed or gone away: nothing is watched any more.
    void portClosed();

    // Starts a send of `data`; one that finds the port closed fails at once.
    void start(const QByteArray &data, quint64 send, bool portOpen);
    // Close: the send going on, if any, ends without a report of its own. Returns whether there
    // was one.
    bool stop();
    // The device went away: the send going on, if any, fails with what went out so far.
    void fail();

private:
    // Hands the driver as much of the send as it takes now; the rest waits until it takes more.
    // Written past the port's own buffer, so that what the driver took is known to the byte and
    // what it did not take can be dropped without dropping what it holds.
    void writeSome();
    void check();
    void halt();
    void end(SendResult result);

    SerialPort *m_owner;
    QSerialPort *m_port;
    bool m_sending = false;
    quint64 m_sendId = 0;
    QByteArray m_sendData;
    qint64 m_sendWritten = 0;
    QString m_sendReason;
    QElapsedTimer m_sinceProgress;
    QTimer *m_sendCheck = nullptr;
    QSocketNotifier *m_writeReady = nullptr;
};

} // namespace Tervane
