#pragma once

#include <QString>

namespace Tervane::StatusText {

// Every message the status line can show, exactly as users see it.
inline const QString PleaseSelect = QStringLiteral("Please select port setting");
inline const QString Unauthorized = QStringLiteral("Unauthorized Access");
inline const QString MemoryNotAllocated = QStringLiteral("Memory no aloketed");
inline const QString BufferFull = QStringLiteral("Buffer is full. Save Buffer");
inline const QString NothingCaptured = QStringLiteral("Receiver Puffer is Empty");
inline const QString SeparatorInvalid = QStringLiteral("Separator not valid");
inline const QString PortNotFound = QStringLiteral("Port not found");
inline const QString BaudInvalid = QStringLiteral("Baud rate not valid");
inline const QString PortOpenFailed = QStringLiteral("Port open failed");
inline const QString RtsNotSupported = QStringLiteral("RTS not supported");
inline const QString DtrNotSupported = QStringLiteral("DTR not supported");
inline const QString FrameNotSupported = QStringLiteral("Frame not supported");
// The escapes box is ticked and a backslash in the send box starts no escape.
inline const QString EscapeInvalid = QStringLiteral("Escape not valid");
// The hex box is ticked and the send box holds something that is not hex bytes: what and where.
inline const QString HexInvalid = QStringLiteral("Hex not valid");
// Where a fault is: the character on a one-line box, else the line and the character on it.
inline QString hexPlace(int line, int column, bool oneLine)
{
    return oneLine ? QString::number(column)
                   : QStringLiteral("line %1, character %2").arg(line).arg(column);
}
// A character that is no hex digit, blank or comma; one that does not show is named by its code.
inline QString hexBadCharacter(const QString &character, const QString &place)
{
    const char32_t code = character.toUcs4().value(0);
    const bool shows = !character.isEmpty() && QChar::isPrint(code);
    const QString named =
        shows ? QStringLiteral("'%1'").arg(character)
              : QStringLiteral("U+%1").arg(
                    QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QStringLiteral("%1: %2 at %3").arg(HexInvalid, named, place);
}
// A hex digit without its partner: a byte is two digits that stand together.
inline QString hexOddDigit(const QString &place)
{
    return QStringLiteral("%1: odd digit at %2").arg(HexInvalid, place);
}
inline const QString SendFailed = QStringLiteral("Send failed");
// While a long send goes out: how much of it has gone, in percent.
inline QString sending(int percent)
{
    return QStringLiteral("Sending: %1 %").arg(percent);
}
// A send failed: how many of its bytes (the line feed included) went out.
inline QString sendFailed(qint64 written, qint64 total)
{
    return QStringLiteral("%1: %2 of %3 bytes went out").arg(SendFailed).arg(written).arg(total);
}
inline const QString PortLost = QStringLiteral("Port lost");
// The open port failed otherwise (a write the system refused, ...); it stays open.
inline const QString PortError = QStringLiteral("Port error");
inline const QString PortBack = QStringLiteral("Port reopened");
inline const QString SaveFailed = QStringLiteral("Save failed");
// A log started: the name of its file (the full path is in the check box's tool tip).
inline QString loggingTo(const QString &fileName)
{
    return QStringLiteral("Logging to %1").arg(fileName);
}
// The log that the status line said was running was ended by the user.
inline const QString LogEnded = QStringLiteral("Log ended");
// The log ended on a failure: the system's reason in words.
inline QString logFailed(const QString &reason)
{
    return QStringLiteral("Log failed: %1").arg(reason);
}

// Break and file sends.
inline const QString BreakRefused = QStringLiteral("Break not supported");
inline const QString FileSent = QStringLiteral("File sent");
inline QString fileSendFailed(const QString &reason)
{
    return QStringLiteral("File send failed: %1").arg(reason);
}

} // namespace Tervane::StatusText
