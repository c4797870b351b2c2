#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace Tervane::Test {

// One of lrzsz's receivers (rx, rb, rz) on the master side of a pseudo-terminal. A thread
// relays between the master and a socket that is the receiver's standard input and output:
// lrzsz flushes its terminal when it ends, which on the master itself would drop the last
// answer on its way to the window. The master stays the caller's.
class LrzszPeer {
public:
    // `bytesPerSecond` paces what the device sends to the receiver, as a line at that rate
    // would; 0 relays as fast as it can.
    explicit LrzszPeer(int master, int bytesPerSecond = 0);
    ~LrzszPeer();
    LrzszPeer(const LrzszPeer &) = delete;
    LrzszPeer &operator=(const LrzszPeer &) = delete;

    bool isValid() const { return m_near >= 0; }
    // Starts `program` in `folder`, where it writes what it receives.
    bool start(const QString &program, const QStringList &arguments, const QString &folder);
    const QProcess &process() const { return m_process; }
    // Writes `bytes` towards the window on the receiver's own way, so that they arrive after
    // everything the receiver wrote.
    bool writeAsReceiver(const QByteArray &bytes);

private:
    void relay();

    int m_master;
    int m_rate;
    int m_near = -1;
    int m_far = -1;
    std::atomic<bool> m_stop{false};
    QProcess m_process;
    std::thread m_relay;
};

} // namespace Tervane::Test
