/*
 * Runs a program on a terminal of its own and carries its bytes to and from a second
 * pseudo-terminal that acts as the port. start() forks the program and then starts the relay
 * thread, which polls both masters until m_stop is set. The descriptors are shared with that
 * thread, so they are closed only after it has been joined.
 */
#include "support/ProgramOnPty.h"

#include "support/PtyDevice.h"

#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace Tervane::Test {

ProgramOnPty::~ProgramOnPty()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_stop = true;
    if (m_relay.joinable())
        m_relay.join();
    for (int fd : {m_portMaster, m_portSlave, m_programMaster}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool ProgramOnPty::open()
{
    // A port already made is kept, so start() can call this again without changing the path the
    // window opened.
    return m_portMaster >= 0 || PtyDevice::openRaw(m_portMaster, m_portSlave, m_portPath);
}

bool ProgramOnPty::start(const QString &program, const QStringList &arguments, int rows,
                         int columns, const QString &term)
{
    if (!open() || m_pid > 0)
        return false;
    // Everything the child needs is made before it is forked: it only execs.
    const QByteArray path = program.toLocal8Bit();
    // argv holds bare pointers into these arrays, so they are filled first and must live until the
    // exec.
    std::vector<QByteArray> held{path};
    for (const QString &argument : arguments)
        held.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &one : held)
        argv.push_back(one.data());
    argv.push_back(nullptr);
    // The environment too: setenv() is no call for a child of a process with threads.
    std::vector<QByteArray> environment;
    // The inherited TERM is left out so that the one added below is the only one.
    for (char **entry = environ; *entry; ++entry) {
        if (qstrncmp(*entry, "TERM=", 5) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("TERM=" + term.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &one : environment)
        envp.push_back(one.data());
    envp.push_back(nullptr);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    const pid_t parent = ::getpid();
    m_pid = ::forkpty(&m_programMaster, nullptr, nullptr, &size);
    if (m_pid < 0)
        return false;
    // The child leaves through _exit(), which skips the exit handlers and buffers copied from the
    // parent.
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl() took effect would send no signal any more; a changed
        // parent id shows that case.
        if (::getppid() != parent)
            ::_exit(1);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::fcntl(m_programMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_programMaster, F_SETFL, ::fcntl(m_programMaster, F_GETFL) | O_NONBLOCK);
    m_relay = std::thread([this] { relay(); });
    return true;
}

bool ProgramOnPty::isRunning() const
{
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void ProgramOnPty::relay()
{
    char buffer[4096];
    while (!m_stop) {
        pollfd fds[2] = {{m_portMaster, POLLIN, 0}, {m_programMaster, POLLIN, 0}};
        // The 20 ms limit lets the loop notice m_stop while both sides are silent.
        if (::poll(fds, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int to = i == 0 ? m_programMaster : m_portMaster;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A write may take only part: if 1000 of 4096 bytes go in, the next one offers the
            // remaining 3096. End of file or an error gives n <= 0 and skips the loop.
            for (ssize_t at = 0; at < n && !m_stop;) {
                const ssize_t w = ::write(to, buffer + at, size_t(n - at));
                if (w > 0) {
                    at += w;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                } else {
                    pollfd out{to, POLLOUT, 0};
                    ::poll(&out, 1, 10);
                }
            }
        }
        // A program that ended leaves its master hung up: nothing more to carry from it.
        if (fds[1].revents & (POLLHUP | POLLERR) && !(fds[1].revents & POLLIN))
            ::usleep(20000);
    }
}

} // namespace Tervane::Test
