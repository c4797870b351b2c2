#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

class QSerialPort;
class QSerialPortInfo;

namespace Tervane {

// Event data of a data-received notification; it carries nothing.
struct SerialDataReceivedEventArgs {};

class PortWorker;

// One serial port. Its QSerialPort lives on a thread of the port's own, where data-received
// handlers run, one at a time. Every other member is called from the window thread; calls that
// need the port thread run the step they were given for waiting, which serves the hand-overs of
// the window thread meanwhile, so they never deadlock with a handler that is waiting for it.
class SerialPort : public QObject {
    Q_OBJECT

public:
    using DataReceivedHandler = void (*)(SerialPort *sender, const SerialDataReceivedEventArgs &e);
    // Waits on the window thread until `done()` is true, doing whatever the window thread owes
    // the port thread meanwhile.
    using WaitStep = std::function<void(const std::function<bool()> &done)>;

    enum Error {
        NoError,
        NotFoundError,   // no such device
        PermissionError, // access denied, or the port is busy or locked by another program
        BaudRateError,   // the driver refused the rate
        OpenError,       // any other failure to open
        RtsError,        // opened, but RTS cannot be driven
        WriteError,      // a send failed or did not go out within a second
    };

    // Without a wait step, calls wait by polling; no handler may then wait for the window thread.
    explicit SerialPort(WaitStep waitServing = {});
    ~SerialPort() override;

    // The machine's serial ports as full device paths, in the order the system lists them.
    static QStringList GetPortNames();
    // The same for ports already listed, so that one scan of the system serves names and details.
    static QStringList GetPortNames(const QList<QSerialPortInfo> &ports);

    void setPortName(const QString &name) { m_portName = name; }
    QString PortName() const { return m_portName; }
    void setBaudRate(qint32 rate) { m_baudRate = rate; }
    qint32 BaudRate() const { return m_baudRate; }
    void setRtsEnable(bool enable) { m_rtsEnable = enable; }
    bool RtsEnable() const { return m_rtsEnable; }

    // Opens with the settings above, 8N1 without flow control, DTR raised. Returns NoError or
    // RtsError when open, another error when closed.
    Error Open();
    // Gives pending output at most a second to drain, then closes; no notification follows.
    void Close();
    bool IsOpen() const { return m_portOpen.load(std::memory_order_acquire); }
    // Writes the text as UTF-8 followed by "\n"; false when it did not go out within a second.
    bool WriteLine(const QString &text);

    void addDataReceived(DataReceivedHandler handler);
    void removeDataReceived(DataReceivedHandler handler);

    // Port thread only, from a data-received handler: the bytes received and not yet read.
    int BytesToRead();
    // Port thread only: the next waiting byte 0-255, or -1 when none is waiting.
    int ReadByte();
    // Port thread only: whether the device has sent bytes that the port has not taken in yet;
    // they become waiting bytes with the port's next notification.
    bool MoreArriving();

signals:
    // The device went away or a read failed; the port has been closed. Window thread.
    void connectionLost();

private:
    friend class PortWorker;
    void runOnPortThread(const std::function<void()> &call);
    void waitOnWindowThread(const std::function<bool()> &done);
    void lostOnPortThread(quint64 session);

    QString m_portName;
    qint32 m_baudRate = 9600;
    bool m_rtsEnable = false;

    WaitStep m_waitServing;
    QThread m_thread;
    PortWorker *m_worker = nullptr;
    // Open as the window thread knows it: set once an open succeeded, cleared at Close and when
    // the window thread learns of a lost connection. The worker's own view is its state.
    std::atomic<bool> m_portOpen{false};
    std::atomic<quint64> m_session{0};
    std::atomic<int> m_callsPending{0};
    std::atomic<DataReceivedHandler> m_handler{nullptr};
};

} // namespace Tervane
