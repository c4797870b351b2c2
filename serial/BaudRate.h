#pragma once

#include <QString>
#include <optional>

namespace Tervane {

// A baud text as a rate: decimal digits with optional blanks around them, 1 to 2147483647.
std::optional<qint32> parseBaudRate(const QString &text);

} // namespace Tervane
