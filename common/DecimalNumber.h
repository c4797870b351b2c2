#pragma once

#include <QString>
#include <optional>

namespace Tervane {

// A decimal number typed into a field: digits only, blanks around them allowed, no sign.
// Leading zeros are part of the number ("010" is 10); a number too long for 64 bits is no number.
std::optional<quint64> readDecimal(const QString &text);

} // namespace Tervane
