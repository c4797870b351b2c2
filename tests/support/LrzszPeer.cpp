/*
 * Runs a receiver program on one end of a socket pair while a thread copies bytes between the
 * other end and the pseudo-terminal's master, pacing only the direction towards the program. The
 * thread runs from construction to destruction, whether or not a program was started.
 */
#include "support/LrzszPeer.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tervane::Test {

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LrzszPeer::LrzszPeer(int master, int bytesPerSecond) : m_master(master), m_rate(bytesPerSecond)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        m_near = pair[0];
        m_far = pair[1];
    }
    // Started last, because relay() uses the descriptors without a lock.
    m_relay = std::thread([this] { relay(); });
}

LrzszPeer::~LrzszPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The sockets are closed only after the join, since the relay may still be using them.
    m_stop = true;
    m_relay.join();
    for (int fd : {m_near, m_far}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool LrzszPeer::start(const QString &program, const QStringList &arguments, const QString &folder)
{
    const int far = m_far;
    m_process.setWorkingDirectory(folder);
    // Runs in the child before the program is executed. The copies made by dup2 are not
    // close-on-exec, so standard input and output survive while the original pair closes.
    m_process.setChildProcessModifier([far] {
        ::dup2(far, 0);
        ::dup2(far, 1);
    });
    m_process.start(program, arguments);
    return m_process.waitForStarted();
}

bool LrzszPeer::writeAsReceiver(const QByteArray &bytes)
{
    return ::write(m_far, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}

void LrzszPeer::relay()
{
    char buffer[4096];
    // A paced line saves little up while idle: at most 64 bytes of credit.
    long long lastNs = nowNs();
    double credit = 0;
    while (!m_stop) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_near, POLLIN, 0}};
        // The 1 ms timeout lets the loop notice m_stop on a silent line.
        if (::poll(fds, 2, 1) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            size_t want = sizeof buffer;
            if (i == 0 && m_rate > 0) {
                const long long now = nowNs();
                // Credit is the number of bytes the elapsed time has earned: at 960 bytes per
                // second, 500 µs earn 0.48. Too little for a whole byte is kept for the next
                // round, and a long pause earns no more than 64.
                credit = std::min(64.0, credit + double(now - lastNs) * m_rate / 1e9);
                lastNs = now;
                if (credit < 1) {
                    ::usleep(200);
                    continue;
                }
                // Only whole bytes are spent: a credit of 2.7 allows a read of 2 and leaves 0.7.
                want = size_t(credit);
                credit -= double(want);
            }
            const ssize_t n = ::read(fds[i].fd, buffer, want);
            // A write may take only part of the data; the rest is retried until it has gone or
            // m_stop is set.
            for (ssize_t at = 0; at < n && !m_stop;) {
                const ssize_t w = ::write(i == 0 ? m_near : m_master, buffer + at, size_t(n - at));
                if (w > 0)
                    at += w;
                else
                    ::usleep(200);
            }
        }
    }
}

} // namespace Tervane::Test
