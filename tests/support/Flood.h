#pragma once

#include "support/PtyDevice.h"

#include <QByteArray>
#include <atomic>
#include <thread>

namespace Tervane::Test {

// Writes `data` into the device from a thread of its own, as a device that floods the line at
// full speed; the line's flow control is the only brake.
class Flood {
public:
    Flood(PtyDevice &device, QByteArray data);
    ~Flood();
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    void stop();
    // Bytes written so far.
    qsizetype written() const { return m_written.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qsizetype> m_written{0};
    std::thread m_thread;
};

// `count` numbered lines of 35 bytes, each ending in 10: "00000042 the quick brown fox jumps".
QByteArray numberedLines(int count);

} // namespace Tervane::Test
