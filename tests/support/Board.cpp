/*
 * Runs QEMU through a script as a child process and talks to its console over a pseudo-terminal.
 * start() collects the script's output until it names that terminal; waitForShell() then opens the
 * terminal by that name and reads until the prompt shows, so it needs a successful start() first.
 * Both leave their reason in m_why on failure. stop() forgets the terminal but keeps the collected
 * output readable.
 */
#include "support/Board.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace Tervane::Test {

bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool Board::start(int timeoutMs)
{
    // QProcess cannot start while its previous process runs, so an earlier board is ended first.
    stop();
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    m_qemu.setProcessChannelMode(QProcess::MergedChannels);
    // QEMU ends with this process, however it ends: a crashed test leaves no board behind.
    const pid_t parent = ::getpid();
    m_qemu.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_qemu.start(QStringLiteral(TERVANE_BOARD_SCRIPT), {m_dir.path()});
    if (!m_qemu.waitForStarted(10000)) {
        m_why = QStringLiteral("board.sh did not start: ") + m_qemu.errorString();
        return false;
    }
    static const QRegularExpression named(QStringLiteral("redirected to (/dev/pts/[0-9]+)"));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m_qemu.waitForReadyRead(100);
        m_output += m_qemu.readAll();
        // Matched against everything gathered so far, since one read may end in the middle of the
        // message.
        const auto match = named.match(QString::fromLocal8Bit(m_output));
        if (match.hasMatch()) {
            m_pty = match.captured(1);
            return true;
        }
        if (m_qemu.state() == QProcess::NotRunning) {
            m_output += m_qemu.readAll();
            // Exit code 2 counts only after a normal exit; a crash is not taken for missing parts.
            m_missing = m_qemu.exitStatus() == QProcess::NormalExit && m_qemu.exitCode() == 2;
            m_why = QStringLiteral("the board did not start: ") +
                    QString::fromLocal8Bit(m_output).trimmed();
            return false;
        }
    }
    m_why = QStringLiteral("QEMU named no pseudo-terminal: ") +
            QString::fromLocal8Bit(m_output).trimmed();
    stop();
    return false;
}

bool Board::waitForShell(int timeoutMs)
{
    const int fd = ::open(qPrintable(m_pty), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_why = QStringLiteral("cannot open ") + m_pty + QStringLiteral(": ") +
                QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    // Raw mode matters twice: line buffering would hold back a prompt that ends without a newline,
    // and echo would send the board's output back to it as input.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    m_console.clear();
    const QDeadlineTimer deadline(timeoutMs);
    bool prompted = false;
    qsizetype asked = 0;
    while (!prompted && !deadline.hasExpired() && isRunning()) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                m_console.append(buffer, n);
        }
        // The line editor asks where the cursor is before it draws; an unanswered question
        // only delays it, but an answer makes the wait short.
        for (qsizetype at = m_console.indexOf("\x1b[6n", asked); at >= 0;
             at = m_console.indexOf("\x1b[6n", asked)) {
            static const char answer[] = "\x1b[24;80R";
            (void)!::write(fd, answer, sizeof answer - 1);
            // Steps past the four bytes of the question, so each is answered once: one found at 10
            // moves the search to 14. A question cut off by a read is found once its rest arrives.
            asked = at + 4;
        }
        prompted = m_console.contains(Prompt);
        // Lets QProcess notice that QEMU ended, which isRunning() in the loop condition relies on.
        QCoreApplication::processEvents();
    }
    ::close(fd);
    if (!prompted) {
        m_output += m_qemu.readAll();
        m_why = QStringLiteral("no shell prompt on the console; it said: ") +
                QString::fromLocal8Bit(m_console.right(400)) + QStringLiteral("; QEMU said: ") +
                QString::fromLocal8Bit(m_output.right(400));
    }
    return prompted;
}

void Board::stop()
{
    if (m_qemu.state() != QProcess::NotRunning) {
        m_qemu.kill();
        m_qemu.waitForFinished(10000);
    }
    m_pty.clear();
}

} // namespace Tervane::Test
