#include "capture/DateText.h"

#include <QLocale>

namespace Tervane {

namespace {

// The locale's long time format names the time zone; the stamp leaves it out.
QString timeFormatWithSeconds(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

} // namespace

QString dateTimeText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    static const QString timeFormat = timeFormatWithSeconds(locale);
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat);
}

} // namespace Tervane
