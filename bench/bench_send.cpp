// How long the window thread stands still while a long send goes out and while Close Port ends
// one. A real window (offscreen) opens a pseudo-terminal at 115200 baud; a 1 ms timer on the
// window thread records the longest gap between two of its runs.
//
// Prints: send_max_stall_ms <longest gap while 200,000 bytes are sent to a device that reads about
// 100 KB a second, until the send has ended> and close_max_stall_ms <longest gap from Close Port,
// clicked while a 200,000-byte send waits on a device that reads nothing (the device's queue and
// the port's own buffer full), until the port has closed and 100 ms more>.
#include "TtyBench.h"

#include "app/Form1.h"
#include "serial/SerialPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

using Tervane::Form1;

namespace {

constexpr int SendBytes = 200000;

// The longest interval between two runs of the window thread's event loop while it is recorded.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { mark(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_last = TtyBench::nowNs();
        m_timer.start();
    }
    void mark()
    {
        const long long now = TtyBench::nowNs();
        m_longestNs = std::max(m_longestNs, now - m_last);
        m_last = now;
    }
    double stop()
    {
        mark();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    long long m_last = 0;
    long long m_longestNs = 0;
};

void runFor(int ms)
{
    TtyBench::runUntil([] { return false; }, ms);
}

// A device that reads `bytesPerSecond` (0: nothing) until stopped.
class SlowReader {
public:
    SlowReader(int master, int bytesPerSecond)
        : m_thread([this, master, bytesPerSecond] {
              char buffer[1000];
              while (!m_stop.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  if (bytesPerSecond == 0)
                      continue;
                  const ssize_t n =
                      ::read(master, buffer, std::min<size_t>(sizeof buffer, bytesPerSecond / 100));
                  if (n > 0)
                      m_received.fetch_add(n);
              }
          })
    {
    }
    ~SlowReader()
    {
        m_stop.store(true);
        m_thread.join();
    }
    long long received() const { return m_received.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_received{0};
    std::thread m_thread;
};

// Gone out whole (the send box emptied) or failed.
bool sendEnded(Form1 &window)
{
    return window.textBox1->toPlainText().isEmpty() ||
           window.textBox3->text().startsWith(QStringLiteral("Send failed"));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString text = QString::fromStdString(TtyBench::makeData(SendBytes));

    double sendStall = -1;
    {
        TtyBench::Pty pty;
        if (!TtyBench::openRawPty(pty))
            return 1;
        Form1 window;
        window.show();
        if (!TtyBench::openAndReceive(window, QString::fromStdString(pty.name)))
            return 1;
        SlowReader reader(pty.master, 100000);
        window.textBox1->setPlainText(text);
        runFor(100);
        StallMeter meter;
        meter.start();
        window.button3->click();
        const bool ended = TtyBench::runUntil([&] { return sendEnded(window); }, 10000);
        runFor(100);
        sendStall = meter.stop();
        std::fprintf(stderr, "send: %s, status \"%s\", device read %lld bytes\n",
                     ended ? "ended" : "still going", qPrintable(window.textBox3->text()),
                     reader.received());
        window.button9->click();
    }

    double closeStall = -1;
    {
        TtyBench::Pty pty;
        if (!TtyBench::openRawPty(pty))
            return 1;
        Form1 window;
        window.show();
        if (!TtyBench::openAndReceive(window, QString::fromStdString(pty.name)))
            return 1;
        SlowReader reader(pty.master, 0);
        window.textBox1->setPlainText(text);
        window.button3->click();
        runFor(300);
        StallMeter meter;
        meter.start();
        window.button9->click();
        TtyBench::runUntil([&] { return !window.serialPort1->IsOpen(); }, 5000);
        runFor(100);
        closeStall = meter.stop();
    }

    std::printf("send_max_stall_ms %.1f ms\n", sendStall);
    std::printf("close_max_stall_ms %.1f ms\n", closeStall);
    return 0;
}
