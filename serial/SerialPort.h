#pragma once

#include "serial/LineFrame.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>

class QSerialPort;
class QSerialPortInfo;

namespace Tervane {

// Event data of a data-received notification; it carries nothing.
struct SerialDataReceivedEventArgs {};

class HandOver;
class PortWorker;
class SendPump;

// How a send ended.
enum class SendResult {
    Sent,    // every byte went out
    Failed,  // the device took nothing for a few seconds, or the port went away
    Stopped, // Close stopped it
};

// One serial port, as the window thread sees it. Its QSerialPort lives on a thread of the port's
// own, in a worker (PortWorker.h) that also runs the send pump (SendPump.h); data-received
// handlers run there, one at a time. Every other member is called from the window thread. The
// port owns the hand-over that carries received records to the thread it was created on (the
// window thread); calls that need the port thread serve that hand-over while they wait, so they
// never deadlock with a handler that is waiting for the window thread.
class SerialPort : public QObject {
    Q_OBJECT

public:
    using DataReceivedHandler = void (*)(SerialPort *sender, const SerialDataReceivedEventArgs &e);

    enum Error {
        NoError,
        NotFoundError,   // no such device
        PermissionError, // access denied, or the port is busy or locked by another program
        BaudRateError,   // the driver refused the rate
        OpenError,       // any other failure to open
        RtsError,        // opened, but RTS cannot be driven
        FrameError,      // the driver refused the frame
        DtrError,        // opened, but DTR cannot be driven
        BreakError,      // the port is closed or refused to hold the line in break
    };

    // How a port call ended, with the reason together: the system's word, or what happened in
    // words where the system's word would mislead; "" with NoError.
    struct Result {
        Error error = NoError;
        QString reason;

        bool ok() const { return error == NoError; }
        // Whether the port is open after the call: RTS and DTR refusals leave it open.
        bool opened() const { return error == NoError || error == RtsError || error == DtrError; }
        bool operator==(Error other) const { return error == other; }
    };

    enum class ModemLine { Rts, Dtr };

    // Holds the open line in break (low) for `ms` and returns at once; BreakError with the reason
    // when the port is closed or refuses it.
    Result SendBreak(int ms);

    SerialPort();
    // Shuts down as shutDown() does, however long that takes.
    ~SerialPort() override;

    // Closes the port, lets output still draining finish, and ends the port thread, waiting
    // for all of it until `deadline` at most. True when the thread has ended; false leaves the
    // port and its thread to the process's end: the object must then not be deleted.
    bool shutDown(QDeadlineTimer deadline);

    // The channel that data-received handlers use to hand records to the window thread.
    HandOver *handOver() const { return m_handOver; }

    // The serial ports listed as full device paths, in the order the system lists them; one scan
    // of the system serves names and details.
    static QStringList GetPortNames(const QList<QSerialPortInfo> &ports);

    void setPortName(const QString &name) { m_portName = name; }
    QString PortName() const { return m_portName; }
    void setBaudRate(qint32 rate) { m_baudRate = rate; }
    qint32 BaudRate() const { return m_baudRate; }
    void setRtsEnable(bool enable) { m_rtsEnable = enable; }
    bool RtsEnable() const { return m_rtsEnable; }
    void setDtrEnable(bool enable) { m_dtrEnable = enable; }
    bool DtrEnable() const { return m_dtrEnable; }
    void setFrame(const LineFrame &frame) { m_frame = frame; }
    LineFrame Frame() const { return m_frame; }
    // The line takes the setting at once while the port is open, and at every later open.
    // RtsError or DtrError with the reason when the open port refuses it.
    Result applyModemLine(ModemLine line, bool on);

    // Opens with the settings above, without flow control. RTS and DTR are set as asked; only a
    // refusal to leave a line in a state other than Linux's own (both raised at open) is told,
    // as RtsError or DtrError, with the port open. Any other error leaves it closed.
    Result Open();
    // Closes at once for the window thread: no notification follows and a send going on stops
    // (its rest is dropped). Output already in the driver gets at most a second to drain on the
    // port thread before the device closes; an Open meanwhile waits for that.
    void Close();
    bool IsOpen() const { return m_portOpen.load(std::memory_order_acquire); }
    // Starts writing the text as UTF-8 followed by "\n" on the port thread and returns at once;
    // false when the port is closed or a send is still going on (one send at a time).
    // `sendEnded` tells how it ended. Keys written before it go out first.
    bool WriteLine(const QString &text);
    // The same for bytes made elsewhere: they go out as they are.
    bool Write(const QByteArray &data);
    // Keys typed for the device: they go out after everything written before them, in order,
    // however many come while a send goes on; false only when the port is closed. They are no
    // send of their own: Sending() does not count them, and `keysFailed` tells only a failure.
    bool WriteKeys(const QByteArray &data);
    // Whether a send has started and not yet ended, its bytes and how many of them went out.
    bool Sending() const { return m_sending; }
    qint64 SendTotal() const { return m_sendTotal; }
    qint64 SendWritten() const
    {
        return m_inFlight && !m_inFlightKeys ? m_sendWritten.load(std::memory_order_acquire) : 0;
    }
    // The system's word on why the last send failed, where it said one; "" otherwise.
    QString SendFailureReason() const { return m_sendFailure; }

    void addDataReceived(DataReceivedHandler handler);
    void removeDataReceived(DataReceivedHandler handler);

    // Port thread only, from a data-received handler: the bytes received and not yet read.
    int BytesToRead();
    // Port thread only: the next waiting byte 0-255, or -1 when none is waiting.
    int ReadByte();
    // Port thread only: when the next waiting byte was read from the device, in microseconds of
    // the arrival clock (capture/ArrivalClock.h).
    qint64 ReadTimeUs();
    // Port thread only: how many waiting bytes, from the next one on, were read with it.
    int ReadRun();

    // How long the port thread may gather a stream before it hands it over (2 ms); tests
    // lengthen it to catch a gathering in the act.
    void setGatherLimit(std::chrono::microseconds limit) { m_gatherLimitUs.store(limit.count()); }
    // How many times a stream was gathered since the port was made.
    quint64 Gatherings() const { return m_gatherings.load(std::memory_order_relaxed); }
    // Whether the device's last read is within the gathering limit: the next read, if it came
    // now, would be gathered.
    bool InStream() const;

signals:
    // The device went away or a read failed; the port has been closed. `reason` is the system's
    // word on it. Window thread.
    void connectionLost(const QString &reason);
    // The open port failed otherwise (a write refused by the system, ...); it stays open.
    // Window thread.
    void portError(const QString &reason);
    // A send ended: `written` of its `total` bytes went out. Window thread, once per send.
    void sendEnded(Tervane::SendResult result, qint64 written, qint64 total);
    // Keys that went out together failed: `written` of their `total` bytes went out; the keys
    // typed after them are dropped. Window thread.
    void keysFailed(qint64 written, qint64 total);

private:
    friend class PortWorker;
    friend class SendPump;
    void runOnPortThread(const std::function<void()> &call);
    // Runs `call` on the port thread and waits until `deadline` at most; false when it has not
    // run by then (it may still run later, so it owns what it uses).
    bool runOnPortThreadWithin(std::function<void()> call, QDeadlineTimer deadline);
    void waitOnWindowThread(const std::function<bool()> &done);
    void lostOnPortThread(quint64 session, const QString &reason);
    void failedOnPortThread(quint64 session, const QString &reason);
    void sendEndedOnPortThread(quint64 send, SendResult result, qint64 written,
                               const QString &reason);

    QString m_portName;
    qint32 m_baudRate = 9600;
    bool m_rtsEnable = false;
    bool m_dtrEnable = true;
    LineFrame m_frame;
    QString m_sendFailure;

    HandOver *m_handOver = nullptr;
    QThread m_thread;
    bool m_shutDown = false;
    PortWorker *m_worker = nullptr;
    // Open as the window thread knows it: set once an open succeeded, cleared at Close and when
    // the window thread learns of a lost connection. The worker's own view is its state.
    std::atomic<bool> m_portOpen{false};
    std::atomic<quint64> m_session{0};
    std::atomic<int> m_callsPending{0};
    std::atomic<DataReceivedHandler> m_handler{nullptr};
    std::atomic<qint64> m_gatherLimitUs{2000};
    std::atomic<quint64> m_gatherings{0};
    std::atomic<qint64> m_lastReadUs{-1};
    // Hands the port thread what waits first, unless something is out there.
    void startNext();
    // The send as the window thread knows it; the port thread counts what went out.
    bool m_sending = false;
    quint64 m_sendId = 0;
    qint64 m_sendTotal = 0;
    std::atomic<qint64> m_sendWritten{0};
    // What waits to go out, oldest first (keys typed together are one entry), and what is with
    // the port thread now.
    struct Waiting {
        QByteArray data;
        bool keys;
    };
    std::deque<Waiting> m_waiting;
    bool m_inFlight = false;
    bool m_inFlightKeys = false;
    qint64 m_inFlightTotal = 0;
};

} // namespace Tervane
