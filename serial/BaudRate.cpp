/*
 * Narrows the result of readDecimal to a positive qint32; the upper bound keeps the cast lossless.
 */
#include "serial/BaudRate.h"

#include "common/DecimalNumber.h"

namespace Tervane {

std::optional<qint32> parseBaudRate(const QString &text)
{
    const auto value = readDecimal(text);
    if (!value || *value == 0 || *value > 2147483647)
        return std::nullopt;
    return qint32(*value);
}

} // namespace Tervane
