#pragma once

#include "serial/XyModem.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <utility>

namespace Tervane {

class SerialPort;
enum class SendResult;

// One file going out through the open port, on the window thread: as it is (its bytes through
// the port's send, a piece at a time, so that Cancel takes effect soon), or by XMODEM / YMODEM,
// whose answers the window hands over instead of capturing them.
class FileSend : public QObject {
    Q_OBJECT

public:
    enum class Way { AsItIs, Xmodem, Xmodem1K, Ymodem };

    explicit FileSend(SerialPort *port, QObject *parent = nullptr);
    ~FileSend() override;

    // The way's name as the dialog offers it, and back.
    static QStringList wayNames();
    static Way wayFromName(const QString &name);

    // Starts sending the file at `path`; false, with the reason, when it cannot be read or the
    // port is not open.
    bool start(const QString &path, Way way, QString &reason);
    // The user gives up: the receiver is told where the protocol has a way to.
    void cancel();
    bool isRunning() const { return m_running; }
    // Whether received bytes are the protocol's, not for the capture: while XMODEM or YMODEM
    // runs, and for a short settle after it ended, in which its last answers may still come.
    bool divertsReceived() const;
    // The bytes the receiver sent; returns those that are the device's own and go to the
    // capture: after the transfer's end, what follows the protocol's last answers.
    QByteArray received(const QByteArray &bytes);
    // After a failure or a cancel: what the device sent since the protocol last moved on that
    // was no answer to it (why it gave up, as it says it). Emptied by the call.
    QByteArray takeFailureText() { return std::exchange(m_failureText, QByteArray()); }
    // How long after the end the protocol's late answers are taken.
    static constexpr int SettleMs = 500;
    // A send of the port ended; false when it was not one of this file's.
    bool sendEnded(SendResult result, qint64 written, qint64 total);
    // The port closed or went away while the file was going out.
    void portClosed();

    // Bytes gone out (as they are) or acknowledged (by a protocol), and the file's size.
    qint64 done() const;
    qint64 total() const { return m_total; }
    QString fileName() const { return m_name; }
    XyModemSender &protocol() { return m_protocol; }

signals:
    void finished(bool ok, const QString &reason);

private:
    void sendPiece();
    void flush();
    void finish(bool ok, const QString &reason);

    SerialPort *m_port;
    XyModemSender m_protocol;
    QFile m_file;
    QString m_name;
    Way m_way = Way::AsItIs;
    bool m_running = false;
    bool m_ownsSend = false;
    qint64 m_total = 0;
    // As it is: the bytes of the pieces that went out whole, the size of the next piece and
    // when the last one began.
    qint64 m_sent = 0;
    qint64 m_piece = 0;
    QElapsedTimer m_pieceClock;
    // By a protocol: what it asked to send while the port was still sending.
    QByteArray m_out;
    // By a protocol, after its end: since when late answers are taken (invalid when not), and
    // what the device said with a failure.
    QElapsedTimer m_settle;
    bool m_heldC = false;
    QByteArray m_failureText;
};

} // namespace Tervane
