#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <memory>

class QFile;
class QSerialPort;

// Every call into the operating system that Qt does not wrap lives behind this interface. Linux
// has an implementation of its own (Linux.cpp); every other system, and Linux when built with
// TERVANE_PORTABLE, uses the one in standard C++ and Qt (Portable.cpp).
namespace Tervane::Platform {

// Whether this build uses the portable implementation. Only its own file knows, so the rest of
// the program compiles the same way for both.
extern const bool Portable;

// --- The hand-over between two threads

// No time limit for sleepOnWord.
inline constexpr std::chrono::nanoseconds NoTimeout = std::chrono::nanoseconds::max();

// Sleeps while the low 32 bits of `word` equal those of `expected`, until wakeWord() on it or
// `timeout` passed. May return early: the caller checks the word again.
void sleepOnWord(std::atomic<quint64> &word, quint64 expected, std::chrono::nanoseconds timeout);
// Wakes every thread sleeping on `word`. Called after the word was changed.
void wakeWord(std::atomic<quint64> &word);

// --- The serial port (an open QSerialPort)

// Takes the open port for this process alone, so that a program that holds it already refuses
// it. PortHeld when another holds it, PortLockFailed when the lock failed otherwise.
enum class Lock { PortLocked, PortHeld, PortLockFailed };
Lock lockExclusive(QSerialPort &port);
// Bytes written and not yet sent out to the device.
qint64 outputQueued(QSerialPort &port);
// Writes what the system takes of `data` now, past the port's own buffer where the system lets
// it, so that what went out is known to the byte: the count taken, 0 when it takes nothing now
// (then writeWaitsOnHandle() says how to learn that it takes more), -1 on failure.
qint64 writeNow(QSerialPort &port, const char *data, qint64 size);
// Whether readiness to take more is seen on the port's handle (a socket notifier); otherwise the
// port's bytesWritten signal tells.
bool writeWaitsOnHandle();
// The system's own word on the call on `port` that failed just before, on this thread.
QString lastError(QSerialPort &port);
// Whether `name`, which the port failed to open by, names no device at all.
bool deviceMissing(const QString &name);

// --- Where devices live

// The path of the device a typed port name stands for: a path stays as it is; a bare name is
// where the system keeps its devices ("ttyS0" is /dev/ttyS0 on Linux), or stays as it is where
// the system names ports otherwise ("COM3").
QString devicePath(const QString &name);
// The folder of the system's stable names for serial devices (links named after the device, not
// after the order it was found in), or "" where the system has none.
QString stableNameFolder();

// --- Files that are written into as they are

// Opens `file`, an existing FIFO or device, for unbuffered writing, without waiting: a FIFO that
// nobody reads fails at once, rather than holding the caller until a reader comes. The writes
// that follow wait as usual. Returns "" when open, else the system's word on why not.
QString openInPlace(QFile &file);

} // namespace Tervane::Platform

namespace Tervane::Platform {

// The frame the device's driver has in force, as "8N1", "7E2", ...: drivers keep what they
// cannot do, so this tells whether a frame asked for was taken. Empty where the system does not
// say.
QString frameInForce(QSerialPort &port);

} // namespace Tervane::Platform

namespace Tervane::Platform {

// --- The log file, written on a thread of its own

// A file opened for the log. Written from one thread; sync() may run on another meanwhile.
// Closed when destroyed.
class LogFile {
public:
    virtual ~LogFile() = default;
    // Writes what the file takes of `data` now: the count taken; 0 when it takes nothing now
    // (waitWritable() then waits for room); -1 on failure, with the system's word in `error`.
    virtual qint64 write(const char *data, qint64 size, QString *error) = 0;
    // Waits at most `timeoutMs` for the file to take more.
    virtual void waitWritable(int timeoutMs) = 0;
    // Puts what was written on the disk: empty, or the system's word on why it failed. Files
    // that need no sync (a FIFO, a terminal) succeed.
    virtual QString sync() = 0;
};

// Opens (or creates) `path` for the log, appended to or emptied; null with the system's word
// in `error` when it cannot be opened. Where the system lets it, opening a FIFO never waits
// for its reader: one nobody reads is refused.
std::unique_ptr<LogFile> openLogFile(const QString &path, bool append, QString *error);

// Prepares the calling thread for writing the log: names it `name` for the system's tools, and
// makes a pipe whose reader went away fail its write instead of ending the process.
void prepareLogThread(const char *name);

} // namespace Tervane::Platform

namespace Tervane::Platform {

// Of the devices that `names` stand for, those that a process other than this one holds: open,
// or named in a live lock file. None where the system does not say.
QStringList heldElsewhere(const QStringList &names);
// The folders whose changes show serial devices coming and going; empty where the system gives
// no such notice.
QStringList portFolders();

} // namespace Tervane::Platform
