#include "serial/BaudRate.h"

namespace Tervane {

std::optional<qint32> parseBaudRate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    for (QChar ch : t) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    }
    const qint64 value = t.toLongLong();
    if (value <= 0 || value > 2147483647)
        return std::nullopt;
    return qint32(value);
}

} // namespace Tervane
