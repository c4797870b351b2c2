#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace Tervane::Test {

// The tests' own Linux board (support/board.sh): Debian's kernel with busybox's shell on its
// serial console, in QEMU, whose console is a pseudo-terminal. Booted by start(), ended by
// stop() or the destructor, and by the system when this process ends any other way.
class Board {
public:
    Board() = default;
    ~Board() { stop(); }
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Starts the board and waits (up to `timeoutMs`) for QEMU to name its console's
    // pseudo-terminal; false with why() when it cannot. The shell is not up yet then: what the
    // console says is lost until a reader opens ptyPath().
    bool start(int timeoutMs = 30000);
    void stop();
    bool isRunning() const { return m_qemu.state() != QProcess::NotRunning; }
    QString ptyPath() const { return m_pty; }
    // Why start() failed, and whether it failed because QEMU, the kernel or busybox are not
    // installed (rather than failing to run).
    QString why() const { return m_why; }
    bool missingParts() const { return m_missing; }
    // What QEMU and the script said.
    QByteArray output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    QProcess m_qemu;
    QString m_pty;
    QString m_why;
    bool m_missing = false;
    QByteArray m_output;
};

// Whether the tests run in CI, where a board that cannot start is a failure, not a skip.
bool inCi();

} // namespace Tervane::Test
