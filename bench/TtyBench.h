#pragma once

// Pieces shared by the benchmarks that drive the program through a pseudo-terminal.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>

namespace Tervane {
class Form1;
}

namespace TtyBench {

// Steady-clock nanoseconds; CLOCK_MONOTONIC, so comparable between processes.
long long nowNs();

// User plus system time of every thread of this process, in seconds.
double cpuSeconds();

// CPU seconds of each thread of process `pid`, by "name tid", from the scheduler's own account
// (nanoseconds, not clock ticks).
std::map<std::string, double> cpuByThread(pid_t pid);

// How often each thread of process `pid` went to sleep by itself (its voluntary context
// switches: each is one wake-up later), by "name tid".
std::map<std::string, long long> wakeupsByThread(pid_t pid);

// 40-byte lines: a 10-digit line number, a blank, 28 letters and digits, a line feed.
std::string makeData(long long total);

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
};

// A raw pseudo-terminal pair, both sides close-on-exec, the master non-blocking: the tests' own
// device (tests/support/PtyDevice), held by its file descriptors.
bool openRawPty(Pty &pty);

// Writes `size` bytes into the master, waiting while it is full; false on an error or once
// `stop` (if given) is set.
bool writeFully(int master, const char *data, size_t size, const std::atomic<bool> *stop);

// Writes `data` in pieces of `pieceBytes`, one write each, a piece every `intervalNs`, to an
// absolute schedule so that a late wake-up does not slow the rate; stops at a write error.
void feedPaced(int master, const std::string &data, size_t pieceBytes, long long intervalNs);

// The sum of per-thread CPU seconds, as cpuByThread gives them.
double totalSeconds(const std::map<std::string, double> &threads);

// The program under test: opens the window's port on `device` at 115200 baud and switches
// receiving on, as a user would; false (and "failed open" on stdout) when the port did not open.
bool openAndReceive(Tervane::Form1 &window, const QString &device);

// Runs the window thread's event loop until `done()` or `timeoutMs` have passed; `done()`.
template <typename Done> bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

} // namespace TtyBench
