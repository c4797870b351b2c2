#pragma once

#include <QDateTime>
#include <QString>

namespace Tervane {

// The date-mode stamp: the system locale's short date, then its time with seconds.
QString dateTimeText(const QDateTime &when = QDateTime::currentDateTime());

} // namespace Tervane
