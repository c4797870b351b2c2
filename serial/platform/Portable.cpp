// The platform interface in standard C++ and Qt, for every system but Linux (and for Linux when
// built with TERVANE_PORTABLE). Where another system has a one-line equivalent of a Linux call,
// it stands here behind its #ifdef.
#include "serial/platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <thread>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <cerrno>
#include <sys/file.h>
#include <sys/ioctl.h>
#endif

#if defined(Q_OS_UNIX)
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace Tervane::Platform {

extern const bool Portable = true;

namespace {

// Sleepers wait on a condition variable chosen by the word's address. A waker takes the mutex
// after changing the word and before notifying: a sleeper checks the word under the same mutex,
// so it either sees the change or is already waiting when the notification comes.
struct alignas(64) Sleepers {
    std::mutex mutex;
    std::condition_variable woken;
};

Sleepers &sleepersOf(const std::atomic<quint64> &word)
{
    static Sleepers table[16];
    return table[(reinterpret_cast<std::uintptr_t>(&word) / 64) % std::size(table)];
}

} // namespace

void sleepOnWord(std::atomic<quint64> &word, quint64 expected, std::chrono::nanoseconds timeout)
{
    Sleepers &sleepers = sleepersOf(word);
    const auto changed = [&] {
        return quint32(word.load(std::memory_order_acquire)) != quint32(expected);
    };
    std::unique_lock lock(sleepers.mutex);
    if (timeout == NoTimeout)
        sleepers.woken.wait(lock, changed);
    else
        sleepers.woken.wait_for(lock, timeout, changed);
}

void wakeWord(std::atomic<quint64> &word)
{
    Sleepers &sleepers = sleepersOf(word);
    {
        const std::lock_guard lock(sleepers.mutex);
    }
    sleepers.woken.notify_all();
}

Lock lockExclusive([[maybe_unused]] QSerialPort &port)
{
#if defined(Q_OS_MACOS)
    if (::flock(int(port.handle()), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Lock::PortHeld : Lock::PortLockFailed;
#endif
    // QSerialPort's own lock file and exclusive open keep the port to this process.
    return Lock::PortLocked;
}

qint64 writeNow(QSerialPort &port, const char *data, qint64 size)
{
    // One piece at a time into the port's buffer, which then stands for the system's queue: what
    // it holds has gone out and reaches the device when the device takes it. Clearing it would
    // also flush what the system holds already.
    constexpr qint64 Piece = 4096;
    if (port.bytesToWrite() > 0)
        return 0;
    return port.write(data, qMin(size, Piece));
}

bool writeWaitsOnHandle()
{
    return false;
}

qint64 outputQueued(QSerialPort &port)
{
    // The system's queue is not known here: what QSerialPort still holds is all there is.
    return port.bytesToWrite();
}

QString lastError(QSerialPort &port)
{
    // The calls made here go through QSerialPort, which keeps their failure; flock() does not.
    return port.error() != QSerialPort::NoError ? port.errorString() : qt_error_string(errno);
}

bool deviceMissing(const QString &name)
{
    // The ports the system lists, and any other device node (a pseudo-terminal) by its path.
    return QSerialPortInfo(name).isNull() && !QFileInfo::exists(name);
}

QString devicePath(const QString &name)
{
    // A port the system lists is where it says; any other name is taken as given.
    if (QFileInfo(name).isAbsolute())
        return name;
    const QSerialPortInfo info(name);
    return info.isNull() || info.systemLocation().isEmpty() ? name : info.systemLocation();
}

QString stableNameFolder()
{
    // Not known in general: a device is followed by the name it was opened by.
    return QString();
}

QString openInPlace(QFile &file)
{
    // Qt has no open that does not wait: a FIFO that nobody reads holds the caller until a
    // reader comes, as everywhere where the system offers no other way.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return file.errorString();
    return QString();
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

QString frameInForce([[maybe_unused]] QSerialPort &port)
{
    return {};
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

namespace {

class PortableLogFile final : public LogFile {
public:
    bool open(const QString &path, bool append, QString *error)
    {
        m_file.setFileName(path);
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                         (append ? QIODevice::Append : QIODevice::Truncate);
        if (!m_file.open(mode)) {
            if (error)
                *error = m_file.errorString();
            return false;
        }
        // The sync thread uses the handle alone: QFile is not to be used from two threads.
        m_handle = m_file.handle();
        return true;
    }

    qint64 write(const char *data, qint64 size, QString *error) override
    {
        // Writes wait while the file (a FIFO) is full: a piece at a time, so that the writer
        // is seen to move and gives up between pieces.
        const qint64 n = m_file.write(data, qMin<qint64>(size, Piece));
        if (n < 0 && error)
            *error = m_file.errorString();
        return n;
    }

    void waitWritable(int timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }

    QString sync() override
    {
#if defined(Q_OS_WIN)
        const HANDLE handle = HANDLE(_get_osfhandle(m_handle));
        if (GetFileType(handle) == FILE_TYPE_DISK && !FlushFileBuffers(handle))
            return qt_error_string();
#elif defined(Q_OS_MACOS)
        if (::fsync(m_handle) != 0 && errno != EINVAL && errno != ENOTSUP)
            return qt_error_string();
#endif
        // Elsewhere Qt has no sync of its own: the system writes the file back by itself.
        return {};
    }

private:
    static constexpr qint64 Piece = 64 * 1024;
    QFile m_file;
    int m_handle = -1;
};

} // namespace

std::unique_ptr<LogFile> openLogFile(const QString &path, bool append, QString *error)
{
    auto file = std::make_unique<PortableLogFile>();
    if (!file->open(path, append, error))
        return nullptr;
    return file;
}

void prepareLogThread([[maybe_unused]] const char *name)
{
#if defined(Q_OS_UNIX)
    // Every Unix ends a process that writes to a pipe without a reader, unless told otherwise.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
}

} // namespace Tervane::Platform

namespace Tervane::Platform {

QStringList heldElsewhere([[maybe_unused]] const QStringList &names)
{
    return {};
}

QStringList portFolders()
{
    return {};
}

} // namespace Tervane::Platform
