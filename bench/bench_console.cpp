// How soon a key typed in console mode reaches the device. A real window (offscreen) opens a
// pseudo-terminal at 115200 baud with console mode on and the receive view focused; a key press
// is delivered to the view and a thread reading the device notes when its byte arrives.
//
// Prints: key_to_wire_ms <median of 200 keys, from the key press delivered to the view to the
// byte read at the device> and key_to_wire_worst_ms <the slowest of them>; then, with a device
// that echoes what it reads, key_to_echo_ms <median of 200 keys, from the key press to the first
// paint of the view after the echo was captured, at a typist's pace> and key_to_echo_worst_ms.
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
// Echoes are timed at a typist's pace, slower than the view's repaints: a key typed sooner after
// the last paint waits for the next.
constexpr int EchoKeys = 100;
constexpr int EchoPaceMs = 60;

// Reads the device as it comes, noting when the last byte arrived and how many came; an echoing
// device writes each back at once.
class Reader {
public:
    Reader(int master, bool echo)
        : m_thread([this, master, echo] {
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
                  if (echo)
                      TtyBench::writeFully(master, buffer, size_t(n), &m_stop);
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

// Notes the first paint of the view once the capture has grown past a mark.
class EchoDrawn : public QObject {
public:
    void expectBeyond(quint32 captured)
    {
        m_beyond = captured;
        m_drawnNs = 0;
    }
    long long drawnNs() const { return m_drawnNs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_drawnNs == 0 &&
            Form1::StelleInEmpfangsDatenPuffer > m_beyond)
            m_drawnNs = TtyBench::nowNs();
        return QObject::eventFilter(watched, event);
    }

private:
    quint32 m_beyond = 0;
    long long m_drawnNs = 0;
};

void printTimes(const char *name, std::vector<double> &ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    std::printf("%s_ms %.3f ms\n", name, median);
    std::printf("%s_worst_ms %.3f ms\n", name, ms.back());
}

QKeyEvent keyEvent(QEvent::Type type, int i)
{
    const char letter = char('a' + i % 26);
    return QKeyEvent(type, Qt::Key_A + i % 26, Qt::NoModifier, QString(QChar::fromLatin1(letter)));
}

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
    for (const bool echo : {false, true}) {
        Reader reader(pty.master, echo);
        EchoDrawn drawn;
        window.textBox2->installEventFilter(&drawn);
        std::vector<double> ms;
        ms.reserve(size_t(Keys));
        const int keys = echo ? EchoKeys : Keys;
        for (int i = 0; i < keys; ++i) {
            const long long before = reader.count();
            drawn.expectBeyond(Form1::StelleInEmpfangsDatenPuffer);
            QKeyEvent press = keyEvent(QEvent::KeyPress, i);
            QKeyEvent release = keyEvent(QEvent::KeyRelease, i);
            const long long start = TtyBench::nowNs();
            QApplication::sendEvent(window.textBox2, &press);
            QApplication::sendEvent(window.textBox2, &release);
            const bool arrived =
                echo ? TtyBench::runUntil([&] { return drawn.drawnNs() != 0; }, 2000)
                     : TtyBench::runUntil([&] { return reader.count() > before; }, 2000);
            if (!arrived) {
                std::printf("failed key %d%s\n", i, echo ? " (echo)" : "");
                return 1;
            }
            ms.push_back(double((echo ? drawn.drawnNs() : reader.lastNs()) - start) / 1e6);
            // A fast typist's pace.
            TtyBench::runUntil([] { return false; }, echo ? EchoPaceMs : 5);
        }
        window.textBox2->removeEventFilter(&drawn);
        printTimes(echo ? "key_to_echo" : "key_to_wire", ms);
        std::fflush(stdout);
    }
    return 0;
}
