#include "support/Board.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace Tervane::Test {

bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool Board::start(int timeoutMs)
{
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
        const auto match = named.match(QString::fromLocal8Bit(m_output));
        if (match.hasMatch()) {
            m_pty = match.captured(1);
            return true;
        }
        if (m_qemu.state() == QProcess::NotRunning) {
            m_output += m_qemu.readAll();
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

void Board::stop()
{
    if (m_qemu.state() != QProcess::NotRunning) {
        m_qemu.kill();
        m_qemu.waitForFinished(10000);
    }
    m_pty.clear();
}

} // namespace Tervane::Test
