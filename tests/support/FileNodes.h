#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <sys/types.h>
#include <thread>

namespace Tervane::Test {

// What a name is, without following it: "link", "fifo", "char", "file", "folder", "other" or
// "missing".
QString kindOf(const QString &path);
// The inode of the name itself (a link's own), 0 when there is none.
ino_t inodeOf(const QString &path);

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
