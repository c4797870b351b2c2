#include "serial/FileSend.h"

#include "serial/SerialPort.h"

#include <QFileInfo>

namespace Tervane {

namespace {

// A piece is about a quarter second of what the device takes, so that Cancel takes effect soon
// while a fast device (a USB adapter at megabaud, a pseudo-terminal) is not held up by the
// pieces' turns: the first is sized by the baud rate, the next by how fast the last went out.
constexpr qint64 MinPiece = 1024;
constexpr qint64 MaxPiece = 4 * 1024 * 1024;

qint64 firstPiece(qint32 baudRate)
{
    return qBound(MinPiece, qint64(baudRate) / 40, MaxPiece);
}

qint64 nextPiece(qint64 written, qint64 elapsedNs)
{
    if (elapsedNs <= 0)
        return MaxPiece;
    return qBound(MinPiece, qint64(double(written) * 0.25e9 / double(elapsedNs)), MaxPiece);
}

} // namespace

FileSend::FileSend(SerialPort *port, QObject *parent) : QObject(parent), m_port(port)
{
    connect(&m_protocol, &XyModemSender::output, this, [this](const QByteArray &bytes) {
        m_out += bytes;
        flush();
    });
    connect(&m_protocol, &XyModemSender::finished, this, &FileSend::finish);
}

FileSend::~FileSend() = default;

QStringList FileSend::wayNames()
{
    return {QStringLiteral("As it is"), QStringLiteral("XMODEM"), QStringLiteral("XMODEM-1K"),
            QStringLiteral("YMODEM")};
}

FileSend::Way FileSend::wayFromName(const QString &name)
{
    const qsizetype index = wayNames().indexOf(name);
    return index < 0 ? Way::AsItIs : Way(index);
}

bool FileSend::start(const QString &path, Way way, QString &reason)
{
    if (m_running) {
        reason = QStringLiteral("A file is going out already");
        return false;
    }
    if (!m_port->IsOpen() || m_port->Sending()) {
        reason = m_port->IsOpen() ? QStringLiteral("A send is going on")
                                  : QStringLiteral("The port is not open");
        return false;
    }
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        reason = m_file.errorString();
        return false;
    }
    m_way = way;
    m_name = QFileInfo(path).fileName();
    m_total = m_file.size();
    m_sent = 0;
    m_out.clear();
    m_settle.invalidate();
    m_heldC = false;
    m_failureText.clear();
    m_running = true;
    if (way == Way::AsItIs) {
        m_piece = firstPiece(m_port->BaudRate());
        sendPiece();
        return true;
    }
    const QByteArray data = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError || data.size() != m_total) {
        m_running = false;
        reason = m_file.errorString();
        m_file.close();
        return false;
    }
    m_file.close();
    const XyModemSender::Protocol protocol = way == Way::Xmodem ? XyModemSender::Protocol::Xmodem
                                             : way == Way::Xmodem1K
                                                 ? XyModemSender::Protocol::Xmodem1K
                                                 : XyModemSender::Protocol::Ymodem;
    m_protocol.start(protocol, m_name, data);
    return true;
}

void FileSend::sendPiece()
{
    if (m_sent >= m_total) {
        finish(true, QString());
        return;
    }
    const QByteArray piece = m_file.read(qMin(m_total - m_sent, m_piece));
    if (piece.isEmpty()) {
        finish(false, m_file.errorString());
        return;
    }
    m_ownsSend = m_port->Write(piece);
    m_pieceClock.start();
    if (!m_ownsSend)
        finish(false, QStringLiteral("The port is not open"));
}

void FileSend::flush()
{
    // Runs on after the end, so that the CANs of a cancel still go out.
    if (m_out.isEmpty() || m_port->Sending())
        return;
    m_ownsSend = m_port->Write(m_out);
    m_out.clear();
    if (!m_ownsSend && m_running) {
        // The receiver is not told: the port is gone.
        m_protocol.blockSignals(true);
        m_protocol.cancel();
        m_protocol.blockSignals(false);
        finish(false, QStringLiteral("The port is not open"));
    }
}

bool FileSend::sendEnded(SendResult result, qint64 written, [[maybe_unused]] qint64 total)
{
    if (!m_ownsSend)
        return false;
    m_ownsSend = false;
    if (!m_running) {
        if (result == SendResult::Sent)
            flush();
        else
            m_out.clear();
        return true;
    }
    if (result != SendResult::Sent) {
        const QString why = m_port->SendFailureReason();
        QString reason = result == SendResult::Stopped
                             ? QStringLiteral("The port closed")
                             : QStringLiteral("The device took nothing for a few seconds");
        if (!why.isEmpty())
            reason = why;
        if (m_way != Way::AsItIs) {
            m_protocol.blockSignals(true);
            m_protocol.cancel();
            m_protocol.blockSignals(false);
        }
        finish(false, reason);
        return true;
    }
    if (m_way == Way::AsItIs) {
        m_sent += written;
        m_piece = nextPiece(written, m_pieceClock.nsecsElapsed());
        sendPiece();
    } else {
        flush();
    }
    return true;
}

bool FileSend::divertsReceived() const
{
    if (m_way == Way::AsItIs)
        return false;
    return m_running || (m_settle.isValid() && m_settle.elapsed() < SettleMs);
}

QByteArray FileSend::received(const QByteArray &bytes)
{
    qsizetype taken = 0;
    if (m_running && m_way != Way::AsItIs)
        taken = m_protocol.received(bytes);
    if (taken == bytes.size() || !divertsReceived()) {
        m_settle.invalidate();
        return bytes.mid(taken);
    }
    // Ended: the protocol's late answers (the ACK of a block or EOT sent twice, a receiver's
    // C asking for more, the CANs of a cancel) are taken; the first other byte is the device's
    // own again, and so is all that follows it.
    // A C is an answer only where it stands alone or among answers: one that text follows
    // starts the device's own line ("CRC32 for ..."). One that ends a record waits for the
    // next, which tells.
    const auto isAnswer = [](char c) {
        return c == 0x04 || c == 0x06 || c == 0x15 || c == 0x18 || c == 'C';
    };
    const QByteArray rest = (m_heldC ? QByteArrayLiteral("C") : QByteArray()) + bytes.mid(taken);
    m_heldC = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == 'C' && i + 1 == rest.size()) {
            m_heldC = true;
            break;
        }
        if (!isAnswer(c) || (c == 'C' && !isAnswer(rest[i + 1]))) {
            m_settle.invalidate();
            return rest.mid(i);
        }
    }
    return QByteArray();
}

void FileSend::cancel()
{
    if (!m_running)
        return;
    if (m_way == Way::AsItIs)
        finish(false, QStringLiteral("Cancelled"));
    else
        m_protocol.cancel(); // tells the receiver, then ends through finish()
}

void FileSend::portClosed()
{
    if (!m_running)
        return;
    if (m_way != Way::AsItIs) {
        m_protocol.blockSignals(true);
        m_protocol.cancel();
        m_protocol.blockSignals(false);
    }
    finish(false, QStringLiteral("The port closed"));
}

qint64 FileSend::done() const
{
    if (m_way != Way::AsItIs)
        return m_protocol.acknowledged();
    return m_sent + (m_ownsSend ? m_port->SendWritten() : 0);
}

void FileSend::finish(bool ok, const QString &reason)
{
    if (!m_running)
        return;
    m_running = false;
    m_file.close();
    m_failureText.clear();
    if (m_way != Way::AsItIs) {
        m_settle.start();
        if (!ok)
            m_failureText = m_protocol.takeStray();
    }
    emit finished(ok, reason);
}

} // namespace Tervane
