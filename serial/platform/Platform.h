#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <chrono>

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

// The core the calling thread runs on, or UnknownCpu where the system does not say.
inline constexpr int UnknownCpu = -1;
int currentCpu();

// Tells the processor that the calling thread is spinning.
void relax();

// --- The serial port (an open QSerialPort)

// Whether the driver holds received bytes that the port has not read yet; false where the system
// does not say, so that no more bytes are announced than are known.
bool bytesQueuedInDriver(QSerialPort &port);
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

} // namespace Tervane::Platform

namespace Tervane::Platform {

// The frame the device's driver has in force, as "8N1", "7E2", ...: drivers keep what they
// cannot do, so this tells whether a frame asked for was taken. Empty where the system does not
// say.
QString frameInForce(QSerialPort &port);

} // namespace Tervane::Platform

namespace Tervane::Platform {

// Of the devices that `names` stand for, those that a process other than this one holds: open,
// or named in a live lock file. None where the system does not say.
QStringList heldElsewhere(const QStringList &names);
// The folders whose changes show serial devices coming and going; empty where the system gives
// no such notice.
QStringList portFolders();

} // namespace Tervane::Platform
