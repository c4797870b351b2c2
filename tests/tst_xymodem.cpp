// The XMODEM / YMODEM sender against a receiver written here from the protocol's public
// description, with the faults a line and a receiver bring: blocks lost or corrupted on the way,
// blocks refused, the receiver's cancel, a receiver that never answers. The file must arrive
// byte for byte.
#include "serial/XyModem.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

using namespace Tervane;

namespace {

// SOH and STX both start a block and tell its payload size, 128 or 1024 bytes; parse() derives the
// whole length from them.
constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;

// Drop and Corrupt happen on the line, before the receiver sees the block; Refuse and Cancel are
// answers to an intact block. Silent never asks for the file, while SilentAfterStart asks once and
// then ignores what comes.
enum class Fault { None, Drop, Corrupt, Refuse, Cancel, Silent, SilentAfterStart };

// The receiving side. What the sender sends reaches it through a line that may drop or corrupt
// a block once; its answers go back a moment later (never from within the sender's call).
class Receiver : public QObject {
public:
    // Holds the sender by reference, so the sender must outlive it. faultBlock counts data blocks
    // from 1, and the fault strikes once.
    Receiver(XyModemSender &sender, bool crc, bool batch, Fault fault, int faultBlock)
        : m_sender(sender), m_crc(crc), m_batch(batch), m_fault(fault), m_faultBlock(faultBlock)
    {
        connect(&sender, &XyModemSender::output, this, &Receiver::line);
    }

    // To be called after the sender's start(): the receiver is the side that opens a transfer. 'C'
    // asks for CRC blocks, NAK for blocks with a checksum.
    void begin()
    {
        if (m_fault != Fault::Silent)
            reply(m_crc ? 'C' : NAK);
    }

    QByteArray data;
    QString fileName;
    // -1 means that no header has come yet. take() uses it to tell the header from the block that
    // ends the batch, and since an empty file sets it to 0, that works for such a file too.
    qint64 fileSize = -1;
    bool batchEnded = false;
    int blocksSeen = 0;
    int refusals = 0;

private:
    void reply(char c) { reply(QByteArray(1, c)); }
    void reply(const QByteArray &bytes)
    {
        // The bytes are copied into the lambda, as the caller's array is gone by the time it runs.
        // Each reply is an event of its own, so an ACK and the 'C' after it arrive in order as two
        // separate calls.
        QMetaObject::invokeMethod(
            this, [this, bytes] { m_sender.received(bytes); }, Qt::QueuedConnection);
    }

    void line(const QByteArray &bytes)
    {
        if (m_fault == Fault::SilentAfterStart)
            return;
        QByteArray in = bytes;
        // The smallest block is 132 bytes, so the size tells blocks from single control bytes such
        // as EOT. m_index is the number of the data block awaited, and a YMODEM header does not
        // raise it. With faultBlock 2 the first data block passes and the second is hit.
        if (in.size() > 100 && m_index == m_faultBlock && !m_faultDone) {
            if (m_fault == Fault::Drop) {
                m_faultDone = true;
                // No answer goes out, so the sender has to notice the loss by its own timeout. The
                // repeat gets through because m_faultDone is set.
                return;
            }
            if (m_fault == Fault::Corrupt) {
                m_faultDone = true;
                // Flips one bit inside the payload. The head and the number stay right, so only
                // the checksum or CRC can reveal it.
                in[50] = char(in[50] ^ 0x40);
            }
        }
        m_pending += in;
        parse();
    }

    // Takes whole items off the front of m_pending until it is empty or ends in a partial block,
    // which stays there for the next output.
    void parse()
    {
        while (!m_pending.isEmpty()) {
            const char head = m_pending[0];
            if (head == EOT) {
                m_pending.remove(0, 1);
                reply(ACK);
                if (m_batch) {
                    // After a file, a batch goes on with another block 0, so the receiver asks
                    // again with 'C'.
                    m_expect = 0;
                    reply('C');
                }
                continue;
            }
            if (head == CAN) {
                m_pending.clear();
                return;
            }
            if (head != SOH && head != STX) {
                m_pending.remove(0, 1);
                continue;
            }
            const int size = head == STX ? 1024 : 128;
            // Head, number and its complement, then the payload, then two CRC bytes or one
            // checksum byte: 132 for a short block with checksum, 1029 for a long one with CRC.
            const int whole = 3 + size + (m_crc ? 2 : 1);
            if (m_pending.size() < whole)
                return;
            const QByteArray blk = m_pending.left(whole);
            m_pending.remove(0, whole);
            take(blk, size);
        }
    }

    bool intact(const QByteArray &blk, int size) const
    {
        // The second number byte is the complement of the first, such as 0x01 and 0xFE. The outer
        // cast is needed because ~ works on an int.
        if (quint8(blk[1]) != quint8(~quint8(blk[2])))
            return false;
        const char *payload = blk.constData() + 3;
        if (m_crc) {
            const quint16 sum = XyModemSender::crc16(payload, size);
            // The CRC is sent high byte first.
            return quint8(blk[3 + size]) == (sum >> 8) && quint8(blk[4 + size]) == (sum & 0xFF);
        }
        quint8 sum = 0;
        for (int i = 0; i < size; ++i)
            sum = quint8(sum + quint8(payload[i]));
        return quint8(blk[3 + size]) == sum;
    }

    // The order of the checks matters: damage first, then a repeat, then a wrong number, so a
    // fault is only played on an intact block that was due, and data is only added for such a
    // block.
    void take(const QByteArray &blk, int size)
    {
        ++blocksSeen;
        if (!intact(blk, size)) {
            ++refusals;
            reply(NAK);
            return;
        }
        const quint8 number = quint8(blk[1]);
        const QByteArray payload = blk.mid(3, size);
        // Computed in quint8, so after a wrap the block before 0 is 255. While a batch waits for a
        // header, m_expect is 0 too, and number 255 is then no repeat.
        if (number == quint8(m_expect - 1) && !(m_batch && m_expect == 0)) {
            reply(ACK); // sent again after a lost ACK: taken once
            return;
        }
        if (number != m_expect) {
            reply(NAK);
            return;
        }
        if (m_index == m_faultBlock && !m_faultDone) {
            if (m_fault == Fault::Refuse) {
                m_faultDone = true;
                ++refusals;
                reply(NAK);
                return;
            }
            if (m_fault == Fault::Cancel) {
                m_faultDone = true;
                reply(QByteArray(2, CAN));
                return;
            }
        }
        // A second block 0, told by fileSize being set already. An empty name, so a zero first
        // byte, means that no more files follow.
        if (m_batch && number == 0 && fileSize >= 0) {
            // The empty block 0 ends the batch.
            batchEnded = payload.at(0) == '\0';
            reply(ACK);
            return;
        }
        if (m_batch && number == 0) {
            fileName = QString::fromUtf8(payload.constData());
            // After the name and its zero byte comes the size in decimal, ended by a space or a
            // zero byte. Wrapping constData() again cuts the zero padding off before the split.
            const QByteArray rest = payload.mid(payload.indexOf('\0') + 1);
            fileSize = QByteArray(rest.constData()).split(' ').first().toLongLong();
            m_expect = 1;
            reply(ACK);
            // The header gets both an ACK and a new 'C': the first takes it, the second asks for
            // the data.
            reply('C');
            return;
        }
        data += payload;
        // A quint8, so it wraps from 255 to 0 just as the number in the block does. m_index counts
        // on without a wrap.
        ++m_expect;
        ++m_index;
        reply(ACK);
    }

    XyModemSender &m_sender;
    bool m_crc;
    bool m_batch;
    Fault m_fault;
    int m_faultBlock;
    bool m_faultDone = false;
    QByteArray m_pending;
    quint8 m_expect = 1;
    // Data blocks taken so far: the fault's block counts from 1.
    int m_index = 1;

public:
    // For YMODEM, whose first block is the header with number 0. Must be called before the first
    // block arrives, since m_expect starts at 1 for XMODEM.
    void expectHeader() { m_expect = 0; }
};

// Random bytes, so the file may hold any control byte, which the receiver must treat as data
// inside a block. Size 0 gives an empty file.
QByteArray fileOf(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

} // namespace

Q_DECLARE_METATYPE(XyModemSender::Protocol)
Q_DECLARE_METATYPE(Fault)

class XyModemTest : public QObject {
    Q_OBJECT

private slots:
    void blockLayout();
    void transfer_data();
    void transfer();
    void cancelledByUser();
};

void XyModemTest::blockLayout()
{
    // The CRC of the protocol's own check value, and blocks laid out as described.
    QCOMPARE(XyModemSender::crc16("123456789", 9), quint16(0x31C3));
    // 3 + 128 + 1 = 132 bytes, with the two data bytes filled up with 126 bytes of padding.
    const QByteArray blk = XyModemSender::block(1, "AB", 128, false, 0x1A);
    QCOMPARE(blk.size(), 132);
    // The literal is split because a hex escape takes as many hex digits as follow: \xFEAB would
    // be read as one escape.
    QCOMPARE(blk.left(5), QByteArray("\x01\x01\xFE"
                                     "AB"));
    // 65 + 66 + 126 * 26 is 3407, which leaves 79 (0x4F) modulo 256.
    QCOMPARE(quint8(blk[131]), quint8((0x41 + 0x42 + 126 * 0x1A) & 0xFF));
    // The highest number, whose complement is 0. The expected head holds that zero byte, so its
    // length of 3 is passed explicitly.
    const QByteArray big = XyModemSender::block(255, QByteArray(1024, 'x'), 1024, true, 0x1A);
    QCOMPARE(big.size(), 1029);
    QCOMPARE(big.left(3), QByteArray("\x02\xFF\x00", 3));
}

void XyModemTest::transfer_data()
{
    QTest::addColumn<XyModemSender::Protocol>("protocol");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("size");
    // Empty means that the transfer must succeed; otherwise it is the exact text that finished()
    // has to carry.
    QTest::addColumn<QString>("failure");

    using P = XyModemSender::Protocol;
    QTest::newRow("XMODEM checksum") << P::Xmodem << false << Fault::None << 1000 << "";
    QTest::newRow("XMODEM CRC") << P::Xmodem << true << Fault::None << 1000 << "";
    QTest::newRow("XMODEM-1K CRC") << P::Xmodem1K << true << Fault::None << 5000 << "";
    QTest::newRow("XMODEM-1K asked for checksums")
        << P::Xmodem1K << false << Fault::None << 3000 << "";
    QTest::newRow("YMODEM") << P::Ymodem << true << Fault::None << 10000 << "";
    QTest::newRow("YMODEM empty file") << P::Ymodem << true << Fault::None << 0 << "";
    QTest::newRow("YMODEM lost block") << P::Ymodem << true << Fault::Drop << 5000 << "";
    QTest::newRow("XMODEM lost block") << P::Xmodem << false << Fault::Drop << 1000 << "";
    QTest::newRow("YMODEM corrupted block") << P::Ymodem << true << Fault::Corrupt << 5000 << "";
    QTest::newRow("XMODEM corrupted block") << P::Xmodem << false << Fault::Corrupt << 1000 << "";
    QTest::newRow("XMODEM refused block") << P::Xmodem << true << Fault::Refuse << 1000 << "";
    QTest::newRow("YMODEM receiver cancels")
        << P::Ymodem << true << Fault::Cancel << 5000 << "The receiver cancelled";
    QTest::newRow("XMODEM never asked")
        << P::Xmodem << true << Fault::Silent << 1000
        << "Timed out waiting for the receiver to ask for the file (NAK or C)";
    QTest::newRow("XMODEM no answer") << P::Xmodem << true << Fault::SilentAfterStart << 1000
                                      << "Timed out waiting for ACK of block 1";
    QTest::newRow("YMODEM no answer")
        << P::Ymodem << true << Fault::SilentAfterStart << 1000
        << "Timed out waiting for ACK of block 0 (file name and size)";
}

void XyModemTest::transfer()
{
    QFETCH(XyModemSender::Protocol, protocol);
    QFETCH(bool, crc);
    QFETCH(Fault, fault);
    QFETCH(int, size);
    QFETCH(QString, failure);

    const bool batch = protocol == XyModemSender::Protocol::Ymodem;
    const QByteArray file = fileOf(size);
    XyModemSender sender;
    // Short waits and few tries, so that the rows with a silent receiver give up well within the
    // 10 seconds allowed below.
    sender.setTimeouts(300, 100);
    sender.setMaxTries(4);
    Receiver receiver(sender, crc, batch, fault, 2);
    if (batch)
        receiver.expectHeader();
    QSignalSpy finished(&sender, &XyModemSender::finished);
    QSignalSpy progress(&sender, &XyModemSender::progress);
    QSignalSpy sent(&sender, &XyModemSender::output);
    sender.start(protocol, QStringLiteral("/some/folder/image.bin"), file);
    receiver.begin();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!sender.isRunning());
    const bool ok = finished[0][0].toBool();
    QCOMPARE(finished[0][1].toString(), failure);
    QCOMPARE(ok, failure.isEmpty());
    if (!ok) {
        // Given up: nothing more is sent, whatever comes later; nor does any timer of its own
        // run that could send.
        const qsizetype before = sent.count();
        // 'C' is what asks a waiting sender for the file, so a sender that had not really stopped
        // would answer this.
        sender.received(QByteArray(5, 'C'));
        QCOMPARE(sent.count(), before);
        for (const QTimer *timer : sender.findChildren<QTimer *>())
            QVERIFY(!timer->isActive());
        return;
    }
    // The smallest number of 1K blocks that hold the file, rounded up: 5 for 5000 bytes, 1 for
    // 1000. The receiver must have seen more blocks than that.
    if (fault == Fault::Drop || fault == Fault::Corrupt || fault == Fault::Refuse)
        QVERIFY(receiver.blocksSeen > (size + 1023) / 1024);
    if (batch) {
        // The header carries the bare file name, without the folder given to start().
        QCOMPARE(receiver.fileName, QStringLiteral("image.bin"));
        QCOMPARE(receiver.fileSize, qint64(size));
        QVERIFY(receiver.batchEnded);
        QCOMPARE(receiver.data.left(size), file);
    } else {
        // XMODEM knows no size: the last block is padded with SUB.
        QCOMPARE(receiver.data.left(size), file);
        // 1000 bytes need 8 blocks of 128, so 24 bytes of padding follow the file.
        QCOMPARE(receiver.data.mid(size), QByteArray(receiver.data.size() - size, 0x1A));
        QVERIFY(receiver.data.size() - size < 1024);
    }
    // For an empty file no progress signal is assumed, and last() must not be called on an empty
    // list.
    if (size > 0) {
        QCOMPARE(progress.last()[0].toLongLong(), qint64(size));
        QCOMPARE(progress.last()[1].toLongLong(), qint64(size));
    }
    // Short blocks where the receiver asked for checksums, long ones where 1K blocks may go.
    bool anyLong = false;
    for (const QList<QVariant> &out : sent)
        anyLong = anyLong || out[0].toByteArray().startsWith(STX);
    // 896 is seven short blocks. Checksums or plain XMODEM keep the blocks short, and an empty
    // YMODEM file sends no long block either, not even for its header.
    QCOMPARE(anyLong, crc && protocol != XyModemSender::Protocol::Xmodem && size > 896);
}

void XyModemTest::cancelledByUser()
{
    XyModemSender sender;
    sender.setTimeouts(1000, 1000);
    QSignalSpy finished(&sender, &XyModemSender::finished);
    QSignalSpy sent(&sender, &XyModemSender::output);
    sender.start(XyModemSender::Protocol::Xmodem, QStringLiteral("f"), QByteArray(500, 'a'));
    // No Receiver takes part here: the request is passed in directly, and the first block must go
    // out within this call, as the count on the next line shows.
    sender.received("C");
    QCOMPARE(sent.count(), 1);
    sender.cancel();
    // The test does not return to the event loop, so finished() must come from within cancel()
    // itself, and just once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][1].toString(), QStringLiteral("Cancelled"));
    // The receiver is told: CAN CAN and more.
    QVERIFY(sent.last()[0].toByteArray().startsWith(QByteArray(2, CAN)));
    QVERIFY(!sender.isRunning());
}

QTEST_MAIN(XyModemTest)
#include "tst_xymodem.moc"
