#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

namespace Tervane {

// The sending side of XMODEM (128-byte blocks with a checksum or a CRC, or 1 KiB blocks) and
// YMODEM (a batch of one file: block 0 with its name and size, the data, an empty block 0 to
// end the batch). A state machine without widgets or a port: it is given every byte received,
// says through `output` what to send, and waits for answers with a timer. It runs on the thread
// it was made on.
//
// The receiver starts: NAK asks for checksums, 'C' for CRC-16. Each block is answered with ACK
// (next one), NAK (again) or CAN CAN (the receiver gives up). A block is tried up to ten times,
// a silence counting as a try. The end of the data is EOT, answered by ACK.
class XyModemSender : public QObject {
    Q_OBJECT

public:
    enum class Protocol { Xmodem, Xmodem1K, Ymodem };

    explicit XyModemSender(QObject *parent = nullptr);
    ~XyModemSender() override;

    // How long the receiver may take to ask for the first block, and to answer each block.
    void setTimeouts(int startMs, int answerMs);
    // Tries per block.
    void setMaxTries(int tries) { m_maxTries = tries; }

    // Starts sending `data` as `fileName` (YMODEM tells the receiver the name and the size):
    // from now on it waits for the receiver's request.
    void start(Protocol protocol, const QString &fileName, const QByteArray &data);
    // The bytes the receiver sent; how many of them it took, all but those that came after
    // it ended.
    qsizetype received(const QByteArray &bytes);
    // What the receiver sent that was no answer to the protocol since it last moved on (the
    // text a device prints when it gives up, typically), the newest StrayKept bytes of it;
    // emptied by the call.
    QByteArray takeStray();
    static constexpr qsizetype StrayKept = 4096;
    // The user gives up: the receiver is told (CAN), and it ends as failed.
    void cancel();
    bool isRunning() const { return m_state != State::Idle; }
    // Data bytes the receiver has acknowledged.
    qint64 acknowledged() const { return m_acknowledged; }
    qint64 total() const { return m_data.size(); }

    // CRC-16 as XMODEM uses it (polynomial 0x1021, start 0).
    static quint16 crc16(const char *data, qsizetype size);
    // One block: header, number, its complement, `payload` padded to `size` with `fill`, and
    // the checksum or the CRC.
    static QByteArray block(quint8 number, const QByteArray &payload, int size, bool crc,
                            char fill);

signals:
    // Bytes to send to the receiver, in order.
    void output(const QByteArray &bytes);
    // The receiver acknowledged more data.
    void progress(qint64 acknowledged, qint64 total);
    // The transfer ended: `reason` says why when it failed.
    void finished(bool ok, const QString &reason);

private:
    enum class State {
        Idle,
        WaitStart,     // for NAK or 'C'
        WaitHeaderAck, // YMODEM: for the ACK of block 0
        WaitDataStart, // YMODEM: for the 'C' after block 0
        WaitBlockAck,
        WaitEotAck,
        WaitEndStart, // YMODEM: for the 'C' before the empty block 0
        WaitEndAck,   // YMODEM: for the ACK of the empty block 0
    };

    // False when `c` was no answer the protocol acted on.
    bool answer(char c);
    // The protocol moved on: what was not an answer so far is the device's past, not the
    // failure's.
    void movedOn() { m_stray.clear(); }
    void sendBlock();
    void sendCurrent();
    void retry();
    void timedOut();
    void finish(bool ok, const QString &reason);
    void await(State state, int ms);
    QString awaited() const;
    // The thing sent that the receiver refuses, for a message.
    QString what() const;

    QTimer *m_timer = nullptr;
    int m_startMs = 60000;
    int m_answerMs = 10000;
    int m_maxTries = 10;

    Protocol m_protocol = Protocol::Xmodem;
    State m_state = State::Idle;
    QString m_fileName;
    QByteArray m_data;
    bool m_crc = false;
    // The block being sent: its number, where its data start, its bytes, and its tries.
    quint8 m_number = 1;
    qint64 m_blockIndex = 1;
    qint64 m_offset = 0;
    qint64 m_blockData = 0;
    QByteArray m_current;
    int m_tries = 0;
    qint64 m_acknowledged = 0;
    // The previous byte was a CAN.
    bool m_cancelSeen = false;
    QByteArray m_stray;
};

} // namespace Tervane
