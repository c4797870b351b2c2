/*
 * Sends one file by XMODEM or YMODEM as a state machine driven by the receiver's bytes and a
 * single timer. start() sends nothing: the receiver's C or NAK brings out the first block, then an
 * ACK moves on, while a NAK or silence repeats what was sent last. Blocks leave through the output
 * signal, and the owner passes replies to received(). Success, refusal, timeout and cancelling all
 * end in finish(), which returns the machine to Idle.
 */
#include "serial/XyModem.h"

#include <QFileInfo>
#include <QTimer>
#include <utility>

namespace Tervane {

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
// As the opening request, C asks for blocks with a CRC and NAK for blocks with a one-byte sum.
// Whichever comes first settles it for the whole transfer.
constexpr char CRC = 'C';
// XMODEM pads the last block with SUB; YMODEM's block 0 is padded with NUL.
constexpr char SUB = 0x1A;

constexpr int Short = 128;
constexpr int Long = 1024;
// A tail longer than this goes in one long block rather than in short ones.
constexpr int LongTail = 896;

} // namespace

XyModemSender::XyModemSender(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    // Each wait arms the timer anew, so one timeout is reported per wait.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &XyModemSender::timedOut);
}

XyModemSender::~XyModemSender() = default;

// The first time covers only the wait for the opening request, the second every later wait. A wait
// already running keeps its old time.
void XyModemSender::setTimeouts(int startMs, int answerMs)
{
    m_startMs = startMs;
    m_answerMs = answerMs;
}

// CRC-16 with polynomial 0x1021, starting from 0, high bit first. The single byte 0x01 shifts up
// to 0x8000 in seven steps, and the eighth gives 0x1021.
quint16 XyModemSender::crc16(const char *data, qsizetype size)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint16(quint8(data[i])) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Builds the start byte, the number, its complement, the payload filled up to `size`, then the
// check. Number 5 goes out as 05 FA. A payload longer than `size` is cut.
QByteArray XyModemSender::block(quint8 number, const QByteArray &payload, int size, bool crc,
                                char fill)
{
    QByteArray out;
    out.reserve(size + 5);
    out.append(size == Long ? STX : SOH);
    out.append(char(number));
    out.append(char(~number));
    out.append(payload.left(size));
    out.append(size - qMin<qsizetype>(size, payload.size()), fill);
    // The check covers payload and fill but not the three leading bytes.
    const char *data = out.constData() + 3;
    if (crc) {
        const quint16 sum = crc16(data, size);
        out.append(char(sum >> 8));
        out.append(char(sum & 0xFF));
    } else {
        quint8 sum = 0;
        for (int i = 0; i < size; ++i)
            sum = quint8(sum + quint8(data[i]));
        out.append(char(sum));
    }
    return out;
}

// Resets everything a former transfer left. Calling it during a transfer replaces that one without
// a finished signal.
void XyModemSender::start(Protocol protocol, const QString &fileName, const QByteArray &data)
{
    m_protocol = protocol;
    // The receiver is told the bare name, without the folders.
    m_fileName = QFileInfo(fileName).fileName();
    m_data = data;
    m_crc = false;
    m_number = protocol == Protocol::Ymodem ? 0 : 1;
    // Counts blocks for messages. The number on the wire is a single byte and returns to 0 after
    // 255.
    m_blockIndex = m_number;
    m_offset = 0;
    m_blockData = 0;
    m_acknowledged = 0;
    m_cancelSeen = false;
    m_stray.clear();
    m_tries = 0;
    await(State::WaitStart, m_startMs);
}

// Returns how many bytes were used. If the fourth of ten ends the transfer, it returns 4 and the
// other six remain the caller's. Bytes that mean nothing in the current state are kept as stray.
qsizetype XyModemSender::received(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (m_state == State::Idle)
            return i;
        const char c = bytes[i];
        if (!answer(c)) {
            // Drops the oldest bytes to make room for one, so the newest StrayKept remain.
            if (m_stray.size() >= StrayKept)
                m_stray.remove(0, m_stray.size() - StrayKept + 1);
            m_stray.append(c);
        }
    }
    return bytes.size();
}

QByteArray XyModemSender::takeStray()
{
    return std::exchange(m_stray, QByteArray());
}

void XyModemSender::cancel()
{
    // Without this a late cancel would report a second end.
    if (m_state == State::Idle)
        return;
    // Receivers give up on two CANs in a row; a few more outlast a byte lost on the way.
    emit output(QByteArray(8, CAN));
    finish(false, QStringLiteral("Cancelled"));
}

bool XyModemSender::answer(char c)
{
    // Tested before the state, so the receiver can cancel at any point. It takes two in a row, as
    // any other byte resets the flag and a single one may be noise.
    if (c == CAN) {
        if (m_cancelSeen)
            finish(false, QStringLiteral("The receiver cancelled"));
        else
            m_cancelSeen = true;
        return true;
    }
    m_cancelSeen = false;
    switch (m_state) {
    case State::Idle:
        return false;
    case State::WaitStart:
        if (c != CRC && c != NAK)
            return false;
        movedOn();
        m_crc = c == CRC;
        if (m_protocol == Protocol::Ymodem) {
            // The name, a NUL and the size in decimal: a.txt with 300 bytes makes 5 + 1 + 3 = 9
            // bytes. Over 128 bytes the header takes a long block.
            QByteArray header = m_fileName.toUtf8();
            header.append('\0');
            header.append(QByteArray::number(m_data.size()));
            m_current = block(0, header, header.size() > Short ? Long : Short, m_crc, '\0');
            m_tries = 0;
            // Set before sendCurrent(), which waits in whatever state it finds.
            m_state = State::WaitHeaderAck;
            sendCurrent();
        } else {
            sendBlock();
        }
        return true;
    case State::WaitHeaderAck:
        if (c == ACK) {
            movedOn();
            m_number = 1;
            m_blockIndex = 1;
            // After accepting block 0, a YMODEM receiver asks again before the data starts.
            await(State::WaitDataStart, m_answerMs);
        } else if (c == NAK || c == CRC) {
            retry();
        } else {
            return false;
        }
        return true;
    case State::WaitDataStart:
        if (c != CRC && c != NAK)
            return false;
        movedOn();
        sendBlock();
        return true;
    case State::WaitBlockAck:
        if (c == ACK) {
            movedOn();
            // The offset moves only on an ACK, so a repeat always covers the same data.
            m_offset += m_blockData;
            m_acknowledged = m_offset;
            emit progress(m_acknowledged, m_data.size());
            ++m_number;
            ++m_blockIndex;
            sendBlock();
        } else if (c == NAK || (c == CRC && m_offset == 0)) {
            // A C counts as a refusal only before any data is acknowledged, when the receiver may
            // still be asking to start. Later it is stray.
            retry();
        } else {
            return false;
        }
        return true;
    case State::WaitEotAck:
        if (c == ACK) {
            movedOn();
            if (m_protocol == Protocol::Ymodem)
                await(State::WaitEndStart, m_answerMs);
            else
                finish(true, QString());
        } else if (c == NAK) {
            retry();
        } else {
            return false;
        }
        return true;
    case State::WaitEndStart:
        if (c != CRC && c != NAK)
            return false;
        movedOn();
        // A block 0 without a name tells the receiver that no further file follows.
        m_current = block(0, QByteArray(), Short, m_crc, '\0');
        m_tries = 0;
        m_state = State::WaitEndAck;
        sendCurrent();
        return true;
    case State::WaitEndAck:
        if (c == ACK) {
            movedOn();
            finish(true, QString());
        } else if (c == NAK) {
            retry();
        } else {
            return false;
        }
        return true;
    }
    return false;
}

void XyModemSender::sendBlock()
{
    const qint64 remaining = m_data.size() - m_offset;
    m_tries = 0;
    // Empty data comes here at once, so it sends EOT without any data block.
    if (remaining <= 0) {
        m_current = QByteArray(1, EOT);
        m_state = State::WaitEotAck;
        sendCurrent();
        return;
    }
    // With long blocks allowed, 1500 bytes go as one block of 1024 and four short ones for the
    // other 476. A tail of 900 would need eight short blocks, so it goes in one long one.
    const bool useLong = m_crc && m_protocol != Protocol::Xmodem && remaining > LongTail;
    const int size = useLong ? Long : Short;
    // Counts file bytes without the fill, which keeps offset and progress true for a short last
    // block.
    m_blockData = qMin<qint64>(remaining, size);
    m_current = block(m_number, m_data.mid(m_offset, m_blockData), size, m_crc,
                      m_protocol == Protocol::Ymodem ? '\0' : SUB);
    m_state = State::WaitBlockAck;
    sendCurrent();
}

void XyModemSender::sendCurrent()
{
    ++m_tries;
    emit output(m_current);
    await(m_state, m_answerMs);
}

void XyModemSender::retry()
{
    // Tries count sends, the first included: with a limit of 3, the third refusal ends the
    // transfer.
    if (m_tries >= m_maxTries) {
        finish(false, QStringLiteral("%1 refused %2 times").arg(what()).arg(m_tries));
        return;
    }
    sendCurrent();
}

void XyModemSender::timedOut()
{
    // Worded before finish() sets Idle, where awaited() has nothing to say.
    const QString failure = QStringLiteral("Timed out waiting for %1").arg(awaited());
    switch (m_state) {
    case State::Idle:
        return;
    case State::WaitStart:
    case State::WaitDataStart:
    case State::WaitEndStart:
        // Nothing was sent that could be sent again: the receiver has not asked.
        finish(false, failure);
        return;
    default:
        // Silence counts as a try: what was lost on the way is sent again.
        if (m_tries >= m_maxTries)
            finish(false, failure);
        else
            sendCurrent();
        return;
    }
}

void XyModemSender::finish(bool ok, const QString &reason)
{
    m_timer->stop();
    // State and data are reset before the signal, so a slot may call start() straight away.
    m_state = State::Idle;
    m_data.clear();
    m_current.clear();
    emit finished(ok, reason);
}

void XyModemSender::await(State state, int ms)
{
    m_state = state;
    m_timer->start(ms);
}

// Names what is out for an answer. It is empty in states where nothing sent can be refused.
QString XyModemSender::what() const
{
    switch (m_state) {
    case State::WaitHeaderAck:
        return QStringLiteral("Block 0 (file name and size)");
    case State::WaitBlockAck:
        return QStringLiteral("Block %1").arg(m_blockIndex);
    case State::WaitEotAck:
        return QStringLiteral("EOT");
    case State::WaitEndAck:
        return QStringLiteral("The empty block 0 (end of batch)");
    default:
        return QString();
    }
}

QString XyModemSender::awaited() const
{
    switch (m_state) {
    case State::Idle:
        return QString();
    case State::WaitStart:
        return QStringLiteral("the receiver to ask for the file (NAK or C)");
    case State::WaitHeaderAck:
        return QStringLiteral("ACK of block 0 (file name and size)");
    case State::WaitDataStart:
        return QStringLiteral("the receiver's C after block 0");
    case State::WaitBlockAck:
        return QStringLiteral("ACK of block %1").arg(m_blockIndex);
    case State::WaitEotAck:
        return QStringLiteral("ACK of EOT");
    case State::WaitEndStart:
        return QStringLiteral("the receiver's C to end the batch");
    case State::WaitEndAck:
        return QStringLiteral("ACK of the empty block 0 (end of batch)");
    }
    return QString();
}

} // namespace Tervane
