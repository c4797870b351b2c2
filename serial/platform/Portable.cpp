// The platform interface in standard C++ and Qt, for every system but Linux (and for Linux when
// built with TERVANE_PORTABLE). Where another system has a one-line equivalent of a Linux call,
// it stands here behind its #ifdef.
#include "serial/platform/Platform.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <cerrno>
#include <sys/file.h>
#include <sys/ioctl.h>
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

int currentCpu()
{
#if defined(Q_OS_WIN)
    return int(::GetCurrentProcessorNumber());
#else
    return UnknownCpu;
#endif
}

void relax()
{
    // Nothing elsewhere: a yield is a system call that a busy machine turns into a whole time
    // slice, so a spin that reads the clock only every few turns would overrun its budget.
#if defined(Q_OS_WIN)
    YieldProcessor();
#endif
}

bool bytesQueuedInDriver([[maybe_unused]] QSerialPort &port)
{
#if defined(Q_OS_MACOS)
    int queued = 0;
    return ::ioctl(int(port.handle()), FIONREAD, &queued) == 0 && queued > 0;
#else
    return false;
#endif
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

} // namespace Tervane::Platform

namespace Tervane::Platform {

QString frameInForce([[maybe_unused]] QSerialPort &port)
{
    return {};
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
