#include "serial/BaudRate.h"

namespace Tervane {

std::optional<qint32> parseBaudRate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar ch : t) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    }
    // Leading zeros are allowed; a number too long for 64 bits fails here and is too large anyway.
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (!ok || value <= 0 || value > 2147483647)
        return std::nullopt;
    return qint32(value);
}

} // namespace Tervane
