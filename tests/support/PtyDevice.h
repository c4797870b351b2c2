#pragma once

#include <QByteArray>
#include <QString>

namespace Tervane::Test {

// A pseudo-terminal playing a serial device: the window opens the slave path, the test
// writes and reads the master side. Raw mode, so bytes pass unchanged both ways.
class PtyDevice {
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    // Opens a raw pseudo-terminal pair, both sides close-on-exec, the master non-blocking; false
    // when the system gives none. The benchmarks' devices are made here too.
    static bool openRaw(int &master, int &slave, QString &slavePath);

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Writes everything, waiting while the tty is full; false on error or after 10 s.
    bool write(const QByteArray &bytes);
    // Writes what the tty takes within `timeoutMs`; returns how many bytes went in.
    qsizetype writeSome(const QByteArray &bytes, int timeoutMs);
    // Reads what the program sent until `count` bytes came or `timeoutMs` passed.
    QByteArray read(qsizetype count, int timeoutMs = 2000);
    // Reads what arrives until nothing more comes for `quietMs`.
    QByteArray readAll(int quietMs = 100);
    // Whether the program has read everything written to the device. Polling the slave side
    // first lets the kernel pass on what is still on its way to it.
    bool allRead() const;
    // The device goes away: the master side closes.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

} // namespace Tervane::Test
