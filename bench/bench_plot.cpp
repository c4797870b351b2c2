// The plot window's cost.
//
// In this process: a plot window of 1400x800 (offscreen) holding 8 curves of 200,000 points
// each, the whole run in view, painted 20 times.
// In child processes (this binary with --window): the real window (offscreen), port open on a
// pseudo-terminal, receive switch on, with the plot window open and without it:
//   - flooded with 4.5 MiB of 40-byte lines of four numbers, four times each, in turn;
//   - fed 1,000 such lines a second for ten seconds, the plot live, its CPU time read from the
//     scheduler's account of every thread, twice each in turn (the means);
// and the real window with the plot open, fed 1,000,000 lines of 8 numbers through the views'
// way in (no port: the reader would only add time), for its peak memory.
//
// Prints:
//   plot_paint_ms            the longest of the 20 paints
//   plot_tty_ratio           flood MiB/s with the plot open over MiB/s without it
//   plot_steady_cpu_pct      CPU at 1,000 lines a second with the plot open and live
//   plot_steady_line_cpu_pct the same without the plot (the line view only)
//   plot_peak_rss_mib        the window's peak memory with 8 curves of 1,000,000 points
// Exits 1 when a child does not get every byte, or a run fails.
#include "PeakMemory.h"
#include "TtyBench.h"
#include "app/Form1.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using Tervane::PlotWindow;
using namespace TtyBench;

namespace {

constexpr double Mib = 1048576.0;
constexpr long long FloodBytes = 4718592; // 4.5 MiB
constexpr int LineBytes = 40;
constexpr int SteadyLinesPerSecond = 1000;
constexpr int SteadySeconds = 10;

// 40-byte lines of four numbers a device might print: "a=  0.841 b= -0.540 c=  1.000 d= 12.3\n".
std::string numberLines(long long count)
{
    std::string out;
    out.reserve(size_t(count) * LineBytes);
    char line[64];
    for (long long i = 0; i < count; ++i) {
        const double t = double(i) * 0.01;
        const int n =
            std::snprintf(line, sizeof line, "a=%7.3f b=%7.3f c=%7.3f d=%7.2f\n", std::sin(t),
                          std::cos(t), std::sin(3 * t), std::fmod(double(i), 1000.0) / 10.0);
        out.append(line, size_t(n));
    }
    return out;
}

// Lines of eight numbers, one per curve.
std::string eightCurves(long long count)
{
    std::string out;
    out.reserve(size_t(count) * 60);
    char line[128];
    for (long long i = 0; i < count; ++i) {
        const double t = double(i) * 0.001;
        const int n = std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                                    std::sin(t), std::cos(t), std::sin(2 * t) + 2,
                                    std::cos(3 * t) - 2, std::sin(t * 7) * 0.5, t / 100,
                                    std::sin(t) * std::cos(t * 0.3), double(i % 977) / 977);
        out.append(line, size_t(n));
    }
    return out;
}

void paint(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PlotWindow plot;
    const std::string data = eightCurves(200000);
    // A line every millisecond, handed over as the reader hands records: a few bytes at a time.
    qint64 us = 1000000;
    for (size_t at = 0; at < data.size();) {
        const size_t end = data.find('\n', at) + 1;
        plot.received(reinterpret_cast<const quint8 *>(data.data() + at), int(end - at), us += 1000,
                      '\n');
        at = end;
    }
    plot.resize(1400, 800);
    plot.show();
    plot.settle();
    QApplication::processEvents();
    Tervane::PlotCanvas *canvas = plot.canvas();
    canvas->repaint();
    qint64 longest = 0;
    const int paints = qEnvironmentVariableIntValue("BENCH_PLOT_PAINTS");
    for (int i = 0; i < qMax(20, paints); ++i) {
        QElapsedTimer clock;
        clock.start();
        canvas->repaint();
        longest = qMax(longest, clock.nsecsElapsed());
    }
    std::fprintf(stderr, "bench_plot: %d curves of %lld points on %dx%d\n",
                 plot.series().curveCount(), (long long)plot.series().curve(0).size(),
                 canvas->plotRect().width(), canvas->plotRect().height());
    std::printf("plot_paint_ms %.2f ms\n", double(longest) / 1e6);
    std::fflush(stdout);
}

// The real window with the plot open, 8 curves of 1,000,000 points; its peak memory.
int peakMemory(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    window.PlotButton_Click();
    QApplication::processEvents();
    std::fprintf(stderr, "bench_plot: the window with the plot open holds %.1f MiB\n",
                 Tervane::Bench::peakResidentMiB());
    const long long lines = 1000000;
    const long long chunk = 50000;
    qint64 us = 1000000;
    for (long long done = 0; done < lines; done += chunk) {
        const std::string data = eightCurves(chunk);
        for (size_t at = 0; at < data.size(); at += 4096) {
            const int n = int(std::min<size_t>(4096, data.size() - at));
            window.receivedBytes.received(reinterpret_cast<const quint8 *>(data.data() + at), n,
                                          us += 100);
        }
        // As the window's timer hands them on while they arrive.
        window.plotWindow->settle();
    }
    window.plotWindow->canvas()->repaint();
    const auto &series = window.plotWindow->series();
    if (series.curveCount() != 8 || series.curve(7).size() != lines) {
        std::fprintf(stderr, "bench_plot: %d curves, %lld points\n", series.curveCount(),
                     series.curveCount() ? (long long)series.curve(7).size() : 0LL);
        return 1;
    }
    std::printf("plot_peak_rss_mib %.1f MiB\n", Tervane::Bench::peakResidentMiB());
    std::fflush(stdout);
    return 0;
}

// --- the program under test -------------------------------------------------------------------

int runWindow(int argc, char *argv[], const QString &device, long long total, bool plot,
              bool steady)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    if (!steady) {
        window.TimeStamp->setChecked(false);
        window.CR->setChecked(false);
        window.LF->setChecked(true);
    }
    long long received = 0;
    window.receivedBytes.subscribe(
        {.received = [&received](const quint8 *, int count, qint64) { received += count; }});
    if (plot)
        window.PlotButton_Click();
    if (!openAndReceive(window, device))
        return 1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (received < total)
            return;
        // Every line read and in the plot.
        if (plot && window.plotWindow)
            window.plotWindow->settle();
        std::printf("done %lld %lld\n", nowNs(),
                    plot && window.plotWindow ? (long long)window.plotWindow->series().lineCount()
                                              : 0LL);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(300, [&] {
        std::printf("ready\n");
        std::fflush(stdout);
        poll.start();
    });
    const int rc = QApplication::exec();
    window.button9_Click();
    return rc;
}

// `data` into a window in a child process. A flood: MiB/s; steady: CPU percent of one core over
// the feeding. -1 when the window did not get every byte (or the plot every line).
double run(const std::string &data, bool plot, bool steady)
{
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return -1;
    ::close(pty.slave);
    const std::string totalBytes = std::to_string(data.size());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<const char *> args = {"bench_plot", "--window", pty.name.c_str(), "--bytes",
                                          totalBytes.c_str()};
        if (plot)
            args.push_back("--plot");
        if (steady)
            args.push_back("--steady");
        args.push_back(nullptr);
        ::execv("/proc/self/exe", const_cast<char *const *>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE *child = ::fdopen(out[0], "r");
    char row[256] = {};
    double result = -1;
    const long long lines = (long long)data.size() / LineBytes;
    if (std::fgets(row, sizeof row, child) && std::strncmp(row, "ready", 5) == 0) {
        std::atomic<bool> stop{false};
        // BENCH_PLOT_THREADS: each flood's CPU time by thread of the window's process, and how
        // often each went to sleep (each a wake-up later), on stderr.
        const bool byThread = !steady && qEnvironmentVariableIsSet("BENCH_PLOT_THREADS");
        const auto cpuBefore = byThread ? cpuByThread(pid) : std::map<std::string, double>();
        const auto sleepsBefore =
            byThread ? wakeupsByThread(pid) : std::map<std::string, long long>();
        const long long start = nowNs();
        double cpuPct = 0;
        std::thread writer([&] {
            if (!steady) {
                writeFully(pty.master, data.data(), data.size(), &stop);
                return;
            }
            const auto before = cpuByThread(pid);
            const long long t0 = nowNs();
            feedPaced(pty.master, data, LineBytes, 1'000'000'000LL / SteadyLinesPerSecond);
            auto after = cpuByThread(pid);
            const long long t1 = nowNs();
            for (auto &[name, seconds] : after)
                seconds -= before.count(name) ? before.at(name) : 0.0;
            cpuPct = 100.0 * totalSeconds(after) / (double(t1 - t0) / 1e9);
        });
        long long doneNs = 0;
        long long plotted = 0;
        const bool done = std::fgets(row, sizeof row, child) &&
                          std::sscanf(row, "done %lld %lld", &doneNs, &plotted) == 2;
        if (byThread && done) {
            const auto cpuAfter = cpuByThread(pid);
            const auto sleepsAfter = wakeupsByThread(pid);
            std::string threads;
            for (const auto &[name, seconds] : cpuAfter) {
                const double ms =
                    (seconds - (cpuBefore.count(name) ? cpuBefore.at(name) : 0.0)) * 1e3;
                const long long sleeps = (sleepsAfter.count(name) ? sleepsAfter.at(name) : 0) -
                                         (sleepsBefore.count(name) ? sleepsBefore.at(name) : 0);
                if (ms >= 1)
                    threads += "; " + name + " " + std::to_string(int(std::lround(ms))) + " ms " +
                               std::to_string(sleeps) + " sleeps";
            }
            std::fprintf(
                stderr, "bench_plot: flood %s the plot, %.2f MiB/s%s\n", plot ? "with" : "without",
                double(data.size()) / Mib / (double(doneNs - start) / 1e9), threads.c_str());
        }
        stop = true;
        writer.join();
        if (done && (!plot || plotted == lines))
            result = steady ? cpuPct : double(data.size()) / Mib / (double(doneNs - start) / 1e9);
        else
            std::fprintf(stderr, "bench_plot: the plot got %lld of %lld lines\n", plotted, lines);
    } else {
        std::fprintf(stderr, "bench_plot: the window did not start: %s\n", row);
    }
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(pid, SIGTERM) == 0)
        ::waitpid(pid, nullptr, 0);
    std::fclose(child);
    ::close(pty.master);
    return result;
}

// A child of its own for the peak memory, so that nothing else weighs on it.
bool runPeakMemory()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char *args[] = {"bench_plot", "--memory", nullptr};
        ::execv("/proc/self/exe", const_cast<char *const *>(args));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QString device;
    long long bytes = 0;
    bool plot = false;
    bool steady = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--bytes" && i + 1 < argc)
            bytes = std::atoll(argv[++i]);
        else if (arg == "--plot")
            plot = true;
        else if (arg == "--steady")
            steady = true;
        else if (arg == "--memory")
            return peakMemory(argc, argv);
        else if (arg == "--paint") {
            paint(argc, argv);
            return 0;
        }
    }
    if (!device.isEmpty())
        return runWindow(argc, argv, device, bytes, plot, steady);

    // BENCH_PLOT_FLOOD_ONLY runs the flood alone, BENCH_PLOT_STEADY_ONLY the steady rate alone.
    const bool floodOnly = qEnvironmentVariableIsSet("BENCH_PLOT_FLOOD_ONLY");
    const bool steadyOnly = qEnvironmentVariableIsSet("BENCH_PLOT_STEADY_ONLY");
    int rc = floodOnly || steadyOnly || runPeakMemory() ? 0 : 1;
    std::fflush(stdout);

    // With and without the plot in turn, so that a change in the machine's load weighs on both
    // alike; the ratio of the medians.
    const std::string flood = numberLines(FloodBytes / LineBytes);
    std::vector<double> without, with;
    bool flooded = true;
    for (const bool open : {false, true, true, false, true, false, false, true}) {
        if (steadyOnly)
            break;
        const double mibS = run(flood, open, false);
        flooded = flooded && mibS > 0;
        (open ? with : without).push_back(mibS);
    }
    if (steadyOnly) {
    } else if (flooded) {
        const double w = median(with);
        const double wo = median(without);
        std::printf("plot_tty_ratio %.3f ratio\n", w / wo);
        std::fprintf(stderr, "bench_plot: flood %.2f MiB/s with the plot, %.2f without\n", w, wo);
    } else {
        rc = 1;
    }
    std::fflush(stdout);
    if (floodOnly)
        return rc;

    // Without and with the plot in turn, twice each, so that a change in the machine's load
    // weighs on both alike; the means.
    const std::string steadyLines = numberLines(SteadyLinesPerSecond * SteadySeconds);
    double line = 0;
    double plotted = 0;
    bool steadyOk = true;
    for (const bool open : {false, true, true, false}) {
        const double pct = run(steadyLines, open, true);
        steadyOk = steadyOk && pct >= 0;
        (open ? plotted : line) += pct / 2;
        std::fprintf(stderr, "bench_plot: steady %s %.2f %%\n", open ? "with the plot" : "without",
                     pct);
    }
    if (steadyOk) {
        std::printf("plot_steady_cpu_pct %.2f %%\n", plotted);
        std::printf("plot_steady_line_cpu_pct %.2f %%\n", line);
    } else {
        rc = 1;
    }
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("BENCH_PLOT_STEADY_ONLY"))
        return rc;

    paint(argc, argv);
    return rc;
}
