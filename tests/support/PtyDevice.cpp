#include "support/PtyDevice.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace Tervane::Test {

bool PtyDevice::openRaw(int &master, int &slave, QString &slavePath)
{
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        master = slave = -1;
        return false;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // Programs started meanwhile (a lock holder, a writer) get neither side by accident.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so a device whose line is full never blocks its writer for good.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slavePath = QString::fromLocal8Bit(name);
    return true;
}

PtyDevice::PtyDevice()
{
    // The slave is opened by the program under test; holding it open here only keeps the
    // master from reading EIO between the program's close and re-open.
    openRaw(m_master, m_slave, m_slavePath);
}

PtyDevice::~PtyDevice()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyDevice::allRead() const
{
    pollfd slave{m_slave, POLLIN, 0};
    return m_slave >= 0 && ::poll(&slave, 1, 0) == 0;
}

bool PtyDevice::write(const QByteArray &bytes)
{
    return writeSome(bytes, 10000) == bytes.size();
}

qsizetype PtyDevice::writeSome(const QByteArray &bytes, int timeoutMs)
{
    qsizetype done = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (deadline.hasExpired())
            break;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return done;
}

QByteArray PtyDevice::read(qsizetype count, int timeoutMs)
{
    QByteArray result;
    char buffer[4096];
    while (result.size() < count) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}

QByteArray PtyDevice::readAll(int quietMs)
{
    return read(std::numeric_limits<qsizetype>::max(), quietMs);
}

void PtyDevice::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace Tervane::Test
