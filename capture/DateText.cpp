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

// The capture keeps one byte per character of the stamp, so every character must fit one.
bool allLatin1(const QString &text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

QString dateTimeText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    static const QString timeFormat = timeFormatWithSeconds(locale);
    const QString text = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(when.time(), timeFormat);
    if (allLatin1(text))
        return text;
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString dateTimeMsText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace Tervane
