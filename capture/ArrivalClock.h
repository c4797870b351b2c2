#pragma once

#include <QtGlobal>
#include <chrono>

namespace Tervane {

// The one clock that received bytes are timed by: read on the port thread where the bytes are
// read, and on the window thread for what it times itself (sent bytes, the hex rows' start).
// Monotonic and process-wide, so both threads read the same time.
inline qint64 arrivalClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Tervane
