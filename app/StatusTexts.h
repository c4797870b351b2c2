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
inline const QString SendFailed = QStringLiteral("Send failed");
inline const QString PortLost = QStringLiteral("Port lost");
inline const QString PortBack = QStringLiteral("Port reopened");
inline const QString SaveFailed = QStringLiteral("Save failed");

} // namespace Tervane::StatusText
