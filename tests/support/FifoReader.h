#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace Tervane::Test {

// Reads a FIFO from a thread of its own, without ever blocking, so a FIFO that a save replaces
// instead of writing leaves it with nothing rather than a test that hangs.
class FifoReader {
public:
    explicit FifoReader(const QString &path);
    ~FifoReader();
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Everything read, once the writer is done.
    QByteArray finish();

private:
    // Reads what is waiting; false when nothing was.
    bool drain();

    int m_fd;
    std::atomic<bool> m_stop{false};
    QByteArray m_read;
    std::thread m_thread;
};

} // namespace Tervane::Test
