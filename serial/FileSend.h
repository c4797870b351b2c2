#pragma once

#include "serial/XyModem.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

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
    // Whether received bytes are the protocol's, not for the capture.
    bool divertsReceived() const { return m_running && m_way != Way::AsItIs; }
    void received(const QByteArray &bytes);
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
};

} // namespace Tervane
