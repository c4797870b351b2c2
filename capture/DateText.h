#pragma once

#include <QDateTime>
#include <QString>

namespace Tervane {

// The date-mode stamp: the system locale's short date, then its time with seconds. Where that
// text holds a character beyond Latin-1 (Japanese, Arabic digits, ...), which one byte of the
// capture cannot keep, it is "yyyy-MM-dd HH:mm:ss" instead.
QString dateTimeText(const QDateTime &when = QDateTime::currentDateTime());

// The stamp to the millisecond, the same in every locale: "yyyy-MM-dd HH:mm:ss.zzz".
QString dateTimeMsText(const QDateTime &when = QDateTime::currentDateTime());

} // namespace Tervane
