#pragma once

#include "capture/ArrivalClock.h"
#include "serial/LineFrame.h"
#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTimer;

namespace Tervane {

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
// Sends go out through its send pump (SendPump.h), which close() stops and a loss fails.
//
// A stream is gathered: when a read of the device comes less than the gathering limit (2 ms)
// after the one before, the handlers wait until that limit has passed since it, or until 4 KiB
// wait, and then take everything as one batch; the port thread's event loop goes on meanwhile
// (reads, sends, calls). What comes alone is handed over at once. Every read keeps its own
// time (readTimeUs), so gathering delays the bytes, not their arrival.
class PortWorker : public QObject {
    // When the bytes taken ahead were read: those before `end` (and after the mark before) at
    // `us`. Reads beyond the places left share the last one's time.
    struct ReadMark {
        int end;
        qint64 us;
    };

public:
    enum class State { Closed, Reading, Draining, Lost };

    // Bounded, so that a flood waits in the tty rather than in memory; the device's own flow
    // control, if any, is not ours to keep: the port runs without it.
    static constexpr qint64 ReadBufferSize = 4096;
    // A stream is handed over once this much waits, gathered or not.
    static constexpr qint64 GatherBytes = 4096;

    explicit PortWorker(SerialPort *owner) : m_owner(owner) {}

    // Makes the port and the send pump on the port thread, once, before any other call.
    void createPort();

    SerialPort::Result open(const QString &name, qint32 baudRate, bool rts, bool dtr,
                            const LineFrame &frame);
    // Sets a modem line on the open port; RtsError or DtrError with the port's reason when it is
    // refused. Closed, there is nothing to set: the next open sets it.
    SerialPort::Result setModemLine(SerialPort::ModemLine line, bool on);
    // Holds the line in break for `ms` and lets it go again from a timer, so the port thread
    // goes on reading meanwhile. Breaks asked for while one is held make one longer break.
    SerialPort::Result startBreak(int ms);
    // Returns whether it stopped a send.
    bool close();
    // Ends a drain now, waiting out the rest of its second: before an open and before the thread
    // ends.
    void finishDrain();
    // Starts a send; one that finds the port closed fails at once.
    void startSend(const QByteArray &data, quint64 send);

    // --- The read loop: what data-received handlers read, and the loop that runs them.

    // Bytes waiting: those taken ahead, refilled from the port when none are left, and those
    // the port still holds.
    int waiting()
    {
        if (m_aheadBegin == m_aheadEnd)
            takeFromPort(m_lastReadUs);
        return m_aheadEnd - m_aheadBegin + int(m_port->bytesAvailable());
    }

    // The next waiting byte 0-255, or -1 when none is waiting.
    int takeByte()
    {
        if (m_aheadBegin == m_aheadEnd) {
            takeFromPort(m_lastReadUs);
            if (m_aheadBegin == m_aheadEnd)
                return -1;
        }
        return static_cast<quint8>(m_ahead[m_aheadBegin++]);
    }

    // When the next waiting byte was read from the device, in microseconds of the arrival
    // clock (capture/ArrivalClock.h).
    qint64 readTimeUs()
    {
        if (const ReadMark *mark = nextMark())
            return mark->us;
        return m_lastReadUs >= 0 ? m_lastReadUs : arrivalClockUs();
    }
    // How many waiting bytes, from the next one on, were read with it.
    int readRun()
    {
        if (const ReadMark *mark = nextMark())
            return mark->end - m_aheadBegin;
        return waiting();
    }

    // Runs the handler while bytes wait, so none sits waiting for the device to send more. It
    // steps aside when the window thread has a call waiting and resumes after it. While a
    // stream is gathered it waits for the gathering's end. While the window thread still works
    // on the batch before, the port goes on reading and timing what comes, up to 256 bytes, and
    // looks again each millisecond, rather than wait without reading.
    void raiseDataReceived();

private:
    // Takes what the port holds behind the bytes taken ahead, as read from the device at `us`.
    // Reading more than the port holds also lets QSerialPort take from the device again once
    // its bounded buffer has been drained.
    void takeFromPort(qint64 us);
    void dropAhead();
    // The read of the next byte taken ahead; null when none is taken.
    const ReadMark *nextMark()
    {
        while (m_markBegin < m_markEnd && m_marks[m_markBegin].end <= m_aheadBegin)
            ++m_markBegin;
        return m_markBegin < m_markEnd && m_aheadBegin < m_aheadEnd ? &m_marks[m_markBegin]
                                                                    : nullptr;
    }
    // QSerialPort has read the device: the bytes are timed here, then gathered or handed over.
    void onReadyRead();
    // The gathering is over: what it holds goes to the handlers.
    void endGathering();
    // Hands over what waits now, calls waiting or not: before a close or a loss ends the
    // connection, what the port had read (gathered, or left while the handlers stepped aside
    // for the close) is delivered.
    void handOverWaiting();

    // --- Opening and closing (PortWorker.cpp)

    // Sets the frame on the open port and reads back what the driver took: a driver keeps the
    // parts it cannot do without saying so. The reason says what was asked and what was kept.
    bool setFrame(const LineFrame &frame, QString &reason);
    void onError(QSerialPort::SerialPortError error);
    // Bytes the driver still holds for the device.
    qint64 driverQueued() const { return Platform::outputQueued(*m_port); }
    bool outputDrained() const { return m_port->bytesToWrite() == 0 && driverQueued() == 0; }
    void checkDrain();
    // Closes the device. Only what did not drain is dropped: on a pseudo-terminal a flush also
    // discards what already went out and waits unread at the other end.
    void closePort();

    SerialPort *m_owner;
    QSerialPort *m_port = nullptr;
    // Taken from the port in one read and handed out byte by byte: a trip through QIODevice
    // for every byte costs more than the hand-over itself.
    char m_ahead[2 * ReadBufferSize];
    int m_aheadBegin = 0;
    int m_aheadEnd = 0;
    static constexpr int MaxMarks = 256;
    ReadMark m_marks[MaxMarks];
    int m_markBegin = 0;
    int m_markEnd = 0;
    // The last read of the device, -1 before the first one of a connection.
    qint64 m_lastReadUs = -1;
    bool m_gathering = false;
    QTimer *m_gatherEnd = nullptr;
    State m_state = State::Closed;
    bool m_raising = false;
    int m_breaksHeld = 0;

    QTimer *m_drainCheck = nullptr;
    QDeadlineTimer m_drainDeadline;
    SendPump *m_pump = nullptr;
};

} // namespace Tervane
