// How soon a key typed in console mode reaches the device. A real window (offscreen) opens a
// pseudo-terminal at 115200 baud with console mode on and the receive view focused; a key press
// is delivered to the view and a thread reading the device notes when its byte arrives.
//
// Prints: key_to_wire_ms <median of 200 keys, from the key press delivered to the view to the
// byte read at the device> and key_to_wire_worst_ms <the slowest of them>.
#include "TtyBench.h"

#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;

namespace {

constexpr int Keys = 200;

// Reads the device as it comes, noting when the last byte arrived and how many came.
class Reader {
public:
    explicit Reader(int master)
        : m_thread([this, master] {
              char buffer[256];
              while (!m_stop.load()) {
                  pollfd p{master, POLLIN, 0};
                  if (::poll(&p, 1, 50) <= 0)
                      continue;
                  const ssize_t n = ::read(master, buffer, sizeof buffer);
                  if (n <= 0)
                      continue;
                  m_lastNs.store(TtyBench::nowNs());
                  m_count.fetch_add(n);
              }
          })
    {
    }
    ~Reader()
    {
        m_stop.store(true);
        m_thread.join();
    }
    long long count() const { return m_count.load(); }
    long long lastNs() const { return m_lastNs.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_count{0};
    std::atomic<long long> m_lastNs{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TtyBench::Pty pty;
    if (!TtyBench::openRawPty(pty))
        return 1;
    Form1 window;
    window.show();
    window.activateWindow();
    if (!TtyBench::openAndReceive(window, QString::fromStdString(pty.name)))
        return 1;
    window.KeysToDevice->setChecked(true);
    window.textBox2->setFocus();
    if (!TtyBench::runUntil([&] { return window.textBox2->hasFocus(); }, 5000)) {
        std::printf("failed focus\n");
        return 1;
    }
    Reader reader(pty.master);
    std::vector<double> ms;
    ms.reserve(Keys);
    for (int i = 0; i < Keys; ++i) {
        const long long before = reader.count();
        const char letter = char('a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier,
                        QString(QChar::fromLatin1(letter)));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier,
                          QString(QChar::fromLatin1(letter)));
        const long long start = TtyBench::nowNs();
        QApplication::sendEvent(window.textBox2, &press);
        QApplication::sendEvent(window.textBox2, &release);
        if (!TtyBench::runUntil([&] { return reader.count() > before; }, 2000)) {
            std::printf("failed key %d\n", i);
            return 1;
        }
        ms.push_back(double(reader.lastNs() - start) / 1e6);
        // A fast typist's pace.
        TtyBench::runUntil([] { return false; }, 5);
    }
    std::sort(ms.begin(), ms.end());
    const double median = (ms[Keys / 2 - 1] + ms[Keys / 2]) / 2;
    std::printf("key_to_wire_ms %.3f ms\n", median);
    std::printf("key_to_wire_worst_ms %.3f ms\n", ms.back());
    return 0;
}
