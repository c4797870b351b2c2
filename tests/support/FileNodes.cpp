/*
 * Tells tests what kind of node a path names, and collects what arrives through a FIFO. While the
 * reader thread runs, only it touches m_read. finish() sets the stop flag and joins the thread
 * before it reads on and returns the buffer, so no lock is needed.
 */
#include "support/FileNodes.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tervane::Test {

QString kindOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("char");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    return S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("other");
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Without O_NONBLOCK this open would wait until a writer opens the FIFO.
FifoReader::FifoReader(const QString &path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK))
{
    if (m_fd >= 0)
        m_thread = std::thread([this] {
            while (!m_stop) {
                if (!drain())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
}

FifoReader::~FifoReader()
{
    finish();
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray FifoReader::finish()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Picks up what was written after the thread's last look.
    while (m_fd >= 0 && drain()) {
    }
    return m_read;
}

bool FifoReader::drain()
{
    char buffer[65536];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    // 0 means no writer has the FIFO open, -1 usually that nothing is waiting.
    if (n <= 0)
        return false;
    m_read.append(buffer, n);
    return true;
}

} // namespace Tervane::Test
