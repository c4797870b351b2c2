#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <sys/types.h>
#include <thread>

namespace Tervane::Test {

// A terminal program (vttest, say) as the device on a serial line: the program runs on a
// pseudo-terminal of its own, as its controlling terminal, and a thread carries bytes both ways
// between that terminal and a raw pseudo-terminal whose slave side the window opens as the
// port. The program ends with this object, or with this process.
class ProgramOnPty {
public:
    ProgramOnPty() = default;
    ~ProgramOnPty();
    ProgramOnPty(const ProgramOnPty &) = delete;
    ProgramOnPty &operator=(const ProgramOnPty &) = delete;

    // Makes the port; false when the system gives no pseudo-terminal. The window opens it
    // before the program starts, so nothing the program says first is lost.
    bool open();
    // The port the window opens.
    QString portPath() const { return m_portPath; }
    // Starts `program` with a terminal of `rows` x `columns` and TERM=`term`; false when it
    // could not be started.
    bool start(const QString &program, const QStringList &arguments, int rows, int columns,
               const QString &term = QStringLiteral("vt220"));
    bool isRunning() const;

private:
    void relay();

    int m_portMaster = -1;
    int m_portSlave = -1;
    int m_programMaster = -1;
    pid_t m_pid = -1;
    QString m_portPath;
    std::atomic<bool> m_stop{false};
    std::thread m_relay;
};

} // namespace Tervane::Test
