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
    // The shell's prompt in /root, where it starts.
    static constexpr const char *Prompt = "board:/root# ";

    Board() = default;
    ~Board() { stop(); }
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Starts the board and waits (up to `timeoutMs`) for QEMU to name its console's
    // pseudo-terminal; false with why() when it cannot. The shell is not up yet then: what the
    // console says is lost until a reader opens ptyPath().
    bool start(int timeoutMs = 30000);
    // Reads the console as a terminal would (raw, answering the shell's cursor question as a
    // 24 x 80 screen) until the shell's prompt came, up to `timeoutMs`, then lets it go for the
    // window to open. False, with why(), when no prompt came.
    bool waitForShell(int timeoutMs = 180000);
    void stop();
    bool isRunning() const { return m_qemu.state() != QProcess::NotRunning; }
    QString ptyPath() const { return m_pty; }
    // Why start() failed, and whether it failed because QEMU, the kernel or busybox are not
    // installed (rather than failing to run).
    QString why() const { return m_why; }
    bool missingParts() const { return m_missing; }
    // What QEMU and the script said, and what the console said while waitForShell() read it.
    QByteArray output() const { return m_output; }
    QByteArray console() const { return m_console; }

private:
    QTemporaryDir m_dir;
    QProcess m_qemu;
    QString m_pty;
    QString m_why;
    bool m_missing = false;
    QByteArray m_output;
    QByteArray m_console;
};

// Whether the tests run in CI, where a board that cannot start is a failure, not a skip.
bool inCi();

} // namespace Tervane::Test
