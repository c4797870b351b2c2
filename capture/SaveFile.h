#pragma once

#include <QString>

namespace Tervane {

// Saves `size` bytes to `path`, links followed to the name they end at: a regular file (or a
// name not there yet) is replaced only once the whole is written, so a failure leaves it as it
// was; anything else (a FIFO, a device) is written as it is, which a replace would destroy.
// Returns "" when written, else the system's word on the failure.
QString writeWhole(const QString &path, const char *data, qint64 size);

} // namespace Tervane
