/*
 * Checks every character before Qt converts the text, and yields no value on bad input.
 */
#include "common/DecimalNumber.h"

namespace Tervane {

std::optional<quint64> readDecimal(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // toULongLong alone would also accept a sign, as in "+5".
    for (QChar ch : t) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = t.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace Tervane
