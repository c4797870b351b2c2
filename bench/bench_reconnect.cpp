// A board that is reset or re-flashed: its device goes away while the port is open and comes
// back. The real window (offscreen) opens the device by its stable name, a link to a
// pseudo-terminal in a folder of this run, as /dev/serial/by-id gives one; receive switch on.
//
// Each cycle unplugs the device (the link goes, the pseudo-terminal closes), waits until the
// window waits for it, then plugs a new pseudo-terminal behind the link. 20 ms after the link
// reappears the device sends a 200-byte banner.
//
// Prints:
//   reconnect_ms                 median time from the link reappearing to the window in its
//                                open state with the receive switch on again;
//   reconnect_banner_lost_bytes  bytes of the banners missing from the capture, over all cycles;
//   waiting_cpu_pct              CPU of this process while the window waits 10 s for a device
//                                that does not return, in percent of one core.
#include "TtyBench.h"
#include "app/Form1.h"
#include "serial/SerialPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using namespace TtyBench;

namespace {

constexpr int Cycles = 20;
constexpr int BannerBytes = 200;
constexpr int BannerDelayMs = 20;
constexpr int WaitingSeconds = 10;
constexpr int TimeoutMs = 10000;

// Runs the event loop until `done()` holds or the time-out passed; false on time-out.
template <typename Done> bool waitFor(Done done, int timeoutMs = TimeoutMs)
{
    const long long deadline = nowNs() + timeoutMs * 1000000LL;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || nowNs() > deadline)
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
    return done();
}

// Runs the event loop for `ms` with nothing of its own to do.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// This process's CPU over `seconds` of an idle event loop, after a second to settle.
double cpuPercentOver(int seconds)
{
    idleFor(1000);
    const double cpu0 = cpuSeconds();
    const long long t0 = nowNs();
    idleFor(seconds * 1000);
    return 100.0 * (cpuSeconds() - cpu0) / (double(nowNs() - t0) / 1e9);
}

void unplug(Pty &pty, const QString &link)
{
    QFile::remove(link);
    ::close(pty.master);
    ::close(pty.slave);
    pty = Pty{};
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("by-id"));
    const QString link = folder + QStringLiteral("/usb-Bench_Board_0001-if00");
    Pty pty;
    if (!dir.isValid() || !QDir().mkpath(folder) || !openRawPty(pty) ||
        !QFile::link(QString::fromStdString(pty.name), link)) {
        std::fprintf(stderr, "bench_reconnect: no device\n");
        return 1;
    }

    Form1 window;
    window.show();
    // The capture then holds exactly what the device sent.
    window.TimeStamp->setChecked(false);
    window.CR->setChecked(false);
    window.LF->setChecked(true);
    if (!openAndReceive(window, link))
        return 1;

    long long openNs = 0;
    // The status line says so last, once the open state and the switch are back.
    QObject::connect(window.textBox3, &QLineEdit::textChanged, [&](const QString &text) {
        if (text == u"Port reopened" && Form1::ReadActive == 1 && window.Recive->isEnabled() &&
            window.progressBar1->value() == 100)
            openNs = nowNs();
    });
    const auto waiting = [&] {
        return window.textBox3->text() == u"Port lost" && window.button9->isEnabled() &&
               !window.serialPort1->IsOpen();
    };

    std::string banner(BannerBytes - 1, '=');
    banner += '\n';
    std::vector<double> times;
    long long lost = 0;
    bool failed = false;
    for (int cycle = 0; cycle < Cycles && !failed; ++cycle) {
        unplug(pty, link);
        if (!waitFor(waiting)) {
            std::fprintf(stderr, "bench_reconnect: the loss was not noticed\n");
            failed = true;
            break;
        }
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        if (!openRawPty(pty)) {
            failed = true;
            break;
        }
        openNs = 0;
        const long long plugNs = nowNs();
        if (!QFile::link(QString::fromStdString(pty.name), link)) {
            failed = true;
            break;
        }
        std::thread device([&pty, &banner, plugNs] {
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(plugNs + BannerDelayMs * 1000000LL - nowNs()));
            writeFully(pty.master, banner.data(), banner.size(), nullptr);
        });
        const bool back = waitFor([&] { return openNs != 0; });
        waitFor([&] { return Form1::StelleInEmpfangsDatenPuffer - before >= BannerBytes; }, 2000);
        device.join();
        if (!back) {
            std::fprintf(stderr, "bench_reconnect: cycle %d did not reopen\n", cycle);
            failed = true;
            break;
        }
        times.push_back(double(openNs - plugNs) / 1e6);
        const quint32 got = Form1::StelleInEmpfangsDatenPuffer - before;
        const std::string tail(reinterpret_cast<const char *>(Form1::EmpfangsDatenPuffer) + before,
                               got);
        // Bytes missing, or all of them when what came is not the banner.
        const size_t n = std::min<size_t>(got, BannerBytes);
        lost += tail.compare(0, n, banner, 0, n) == 0 ? BannerBytes - long(n) : BannerBytes;
    }
    if (failed)
        return 1;

    // For comparison, the same window idle: port open, switch on, no data.
    const double idlePct = cpuPercentOver(WaitingSeconds);
    // A device that does not return: the window waits, and that should cost nothing more.
    unplug(pty, link);
    if (!waitFor(waiting))
        return 1;
    const double waitingPct = cpuPercentOver(WaitingSeconds);
    std::fprintf(stderr, "bench_reconnect: same window idle %.3f %% of a core\n", idlePct);

    std::sort(times.begin(), times.end());
    const double median = times.size() % 2
                              ? times[times.size() / 2]
                              : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::fprintf(stderr, "bench_reconnect: reconnect ms min %.2f max %.2f\n", times.front(),
                 times.back());
    std::printf("reconnect_ms %.2f ms\n", median);
    std::printf("reconnect_banner_lost_bytes %lld bytes\n", lost);
    std::printf("waiting_cpu_pct %.3f %%\n", waitingPct);
    return 0;
}
