// The log file's cost: the real window (offscreen) in a child process, port open on a
// pseudo-terminal, receive switch on, stamps off and lines ending in their "\n" (so the file
// holds exactly what was sent), with the log on and off in the same run.
//
// Prints:
//   log_tty_ratio                    flood MiB/s with the log over MiB/s without it (4.5 MiB each,
//                                    twice each)
//   log_tty_mib_s                    the flood's MiB/s with the log
//   log_peak_rss_mib                 the window's peak memory through a 50 MB flood with the log
//   log_steady_115200_extra_cpu_pct  CPU at 115,200 B/s with the log minus without it (10 s each,
//                                    twice each, in the order off, on, on, off)
//   log_steady_115200_log_threads_cpu_pct  in those runs, the log's own threads' CPU
//   log_lag_ms, log_lag_max_ms       from a line's end written into the device to its bytes in
//                                    the file: median and max over a 60 s run at 115,200 B/s
//   log_slow_disk_max_stall_ms       the longest gap between runs of a 1 ms timer on the window
//                                    thread while it floods into a log on a FIFO read slowly,
//                                    until the log gives up
//   log_slow_disk_reference_stall_ms the same flood as long without a log, for comparison
// Exits 1 when a file does not hold every byte sent, or a run fails.
//
// Options: --lag-seconds S (default 60), --rss-bytes N (default 50,000,000), --only PART (one
// of flood, rss, steady, lag, stall).
#include "TtyBench.h"
#include "app/Form1.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using namespace TtyBench;

namespace {

constexpr double Mib = 1048576.0;
constexpr int LineBytes = 40;

double peakRssMib()
{
    std::ifstream status("/proc/self/status");
    std::string row;
    while (std::getline(status, row))
        if (row.rfind("VmHWM:", 0) == 0)
            return std::atof(row.c_str() + 6) / 1024.0;
    return -1;
}

// The text of line `index` as makeData() writes it, without its "\n".
QString lineText(long long index)
{
    char line[48];
    std::snprintf(line, sizeof line, "%010lld 0123456789abcdefghijklmnopqr", index % 10000000000);
    return QString::fromLatin1(line);
}

// --- the program under test -------------------------------------------------------------------

struct WindowOptions {
    QString device;
    QString log;              // empty: no log
    long long lines = 0;      // the run ends once the last of them is on top of the view
    bool stall = false;       // measure the window thread's gaps until the log fails
    long long stallForMs = 0; // without a log: measure them for this long
};

int runWindow(int argc, char *argv[], const WindowOptions &o)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    window.TimeStamp->setChecked(false);
    window.CR->setChecked(false);
    window.LF->setChecked(true);
    if (!openAndReceive(window, o.device))
        return 1;
    if (!o.log.isEmpty() && !window.startLog(o.log, Form1::LogMode::Replace)) {
        std::printf("failed log\n");
        return 1;
    }
    const QString last = lineText(o.lines - 1);
    QTimer poll;
    poll.setInterval(o.stall ? 1 : 5);
    long long previous = 0;
    double maxGapMs = 0;
    long long startNs = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const long long now = nowNs();
        if (o.stall) {
            if (previous != 0)
                maxGapMs = std::max(maxGapMs, double(now - previous) / 1e6);
            else
                startNs = now;
            previous = now;
            const bool over = o.stallForMs > 0
                                  ? now - startNs >= o.stallForMs * 1000000LL
                                  : window.textBox3->text().startsWith(QLatin1String("Log failed"));
            if (over) {
                std::printf("stall %.2f %lld\n", maxGapMs, (now - startNs) / 1000000LL);
                std::fflush(stdout);
                std::fprintf(stderr, "bench_log: %s\n", qPrintable(window.textBox3->text()));
                QCoreApplication::exit(0);
            }
            return;
        }
        if (window.textBox2->lineCount() == 0 || window.textBox2->line(0) != last)
            return;
        std::printf("done %lld %.1f\n", now, peakRssMib());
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

// --- the writer and the measures --------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    FILE *out = nullptr;
    Pty pty;
};

bool startWindow(Child &c, const std::string &log, long long lines, bool stall,
                 long long stallForMs = 0)
{
    int out[2];
    if (!openRawPty(c.pty) || ::pipe(out) != 0)
        return false;
    ::close(c.pty.slave);
    const std::string count = std::to_string(lines);
    const std::string stallFor = std::to_string(stallForMs);
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(out[1], 1);
        std::vector<const char *> args = {"bench_log", "--window", c.pty.name.c_str(), "--lines",
                                          count.c_str()};
        if (!log.empty()) {
            args.push_back("--log");
            args.push_back(log.c_str());
        }
        if (stall)
            args.push_back("--stall");
        if (stallForMs > 0) {
            args.push_back("--stall-for");
            args.push_back(stallFor.c_str());
        }
        args.push_back(nullptr);
        ::execv("/proc/self/exe", const_cast<char *const *>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    c.out = ::fdopen(out[0], "r");
    char row[256] = {};
    if (!std::fgets(row, sizeof row, c.out) || std::strncmp(row, "ready", 5) != 0) {
        std::fprintf(stderr, "bench_log: the window did not start: %s\n", row);
        return false;
    }
    return true;
}

// Waits for the child to end (it ends its log and syncs it on the way); a stuck one is stopped.
void endWindow(Child &c)
{
    for (int i = 0; i < 200 && ::waitpid(c.pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(c.pid, SIGTERM) == 0)
        ::waitpid(c.pid, nullptr, 0);
    if (c.out)
        std::fclose(c.out);
    ::close(c.pty.master);
}

bool fileHolds(const std::string &path, const std::string &data)
{
    std::ifstream f(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (got != data) {
        std::fprintf(stderr, "bench_log: the log holds %zu bytes, %zu sent, or differs\n",
                     got.size(), data.size());
        return false;
    }
    return true;
}

// A flood of `data`; MiB/s and the window's peak memory, or -1.
double flood(const std::string &data, const std::string &log, double *rssMib)
{
    Child c;
    const long long lines = (long long)data.size() / LineBytes;
    if (!startWindow(c, log, lines, false)) {
        endWindow(c);
        return -1;
    }
    std::atomic<bool> stop{false};
    const long long start = nowNs();
    std::thread writer([&] { writeFully(c.pty.master, data.data(), data.size(), &stop); });
    char row[256] = {};
    long long doneNs = 0;
    double rss = 0;
    const bool done =
        std::fgets(row, sizeof row, c.out) && std::sscanf(row, "done %lld %lf", &doneNs, &rss) == 2;
    stop = true;
    writer.join();
    endWindow(c);
    if (!done)
        return -1;
    if (rssMib)
        *rssMib = rss;
    if (!log.empty() && !fileHolds(log, data))
        return -1;
    return double(data.size()) / Mib / (double(doneNs - start) / 1e9);
}

// Writes one line per write at `rate` bytes a second; each line's end time goes to `ends`.
void steadyFeed(int master, const std::string &data, long long rate, std::vector<long long> *ends)
{
    const long long intervalNs = 1'000'000'000LL * LineBytes / rate;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (size_t at = 0; at < data.size(); at += LineBytes) {
        if (!writeFully(master, data.data() + at, LineBytes, nullptr))
            return;
        if (ends)
            ends->push_back(nowNs());
        next.tv_nsec += intervalNs;
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// CPU in percent of one core at a steady rate, or -1. With `lagsMs`, the log file's size is
// watched every millisecond and each line's lag recorded.
double steady(const std::string &data, long long rate, const std::string &log,
              std::vector<double> *lagsMs, double *logThreadsPct = nullptr)
{
    Child c;
    const long long lines = (long long)data.size() / LineBytes;
    if (!startWindow(c, log, lines, false)) {
        endWindow(c);
        return -1;
    }
    std::vector<long long> ends;
    ends.reserve(size_t(lines));
    std::vector<std::pair<long long, long long>> sizes; // when, file size
    std::atomic<bool> watching{lagsMs != nullptr};
    std::thread watcher([&] {
        long long lastSize = -1;
        while (watching) {
            struct stat st {};
            if (::stat(log.c_str(), &st) == 0 && st.st_size != lastSize) {
                lastSize = st.st_size;
                sizes.emplace_back(nowNs(), lastSize);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto cpu0 = cpuByThread(c.pid);
    const long long t0 = nowNs();
    steadyFeed(c.pty.master, data, rate, &ends);
    auto cpu1 = cpuByThread(c.pid);
    const double seconds = double(nowNs() - t0) / 1e9;
    double cpu = 0;
    std::fprintf(stderr, "bench_log: %s, by thread:", log.empty() ? "no log" : "log");
    for (auto &[thread, used] : cpu1) {
        used -= cpu0.count(thread) ? cpu0.at(thread) : 0.0;
        cpu += used;
        if (logThreadsPct && thread.rfind("log ", 0) == 0)
            *logThreadsPct += 100.0 * used / seconds;
        if (used > 0)
            std::fprintf(stderr, " %s %.2f %%", thread.c_str(), 100.0 * used / seconds);
    }
    std::fprintf(stderr, "\n");
    const double pct = 100.0 * cpu / seconds;
    char row[256] = {};
    const bool done = std::fgets(row, sizeof row, c.out) && std::strncmp(row, "done", 4) == 0;
    if (lagsMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    watching = false;
    watcher.join();
    endWindow(c);
    if (!done)
        return -1;
    if (lagsMs) {
        size_t s = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            const long long end = (long long)(i + 1) * LineBytes;
            while (s < sizes.size() && sizes[s].second < end)
                ++s;
            if (s == sizes.size())
                return -1;
            lagsMs->push_back(double(std::max(0LL, sizes[s].first - ends[i])) / 1e6);
        }
    }
    return pct;
}

// The longest stall of the window thread while it floods, for `forMs` without a log; or, with
// `fifo`, logging to it until the log gives up (its time goes to `forMs`). -1 on a failure.
double floodStall(const std::string &fifo, long long &forMs)
{
    const std::string data = makeData(100LL * 1000 * 1000);
    Child c;
    double stall = -1;
    long long took = 0;
    if (startWindow(c, fifo, (long long)data.size() / LineBytes, true, fifo.empty() ? forMs : 0)) {
        std::atomic<bool> stopWriter{false};
        std::thread writer(
            [&] { writeFully(c.pty.master, data.data(), data.size(), &stopWriter); });
        char row[256] = {};
        if (!std::fgets(row, sizeof row, c.out) ||
            std::sscanf(row, "stall %lf %lld", &stall, &took) != 2)
            stall = -1;
        stopWriter = true;
        writer.join();
    }
    endWindow(c);
    forMs = took;
    return stall;
}

// The log on a FIFO read 4 KB every 50 ms, then the same flood as long without a log.
bool slowDiskStall(const std::string &folder, double &withLog, double &without)
{
    const std::string fifo = folder + "/fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return false;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::thread slow([&] {
        std::vector<char> buffer(4096);
        while (!stop) {
            if (::read(reader, buffer.data(), buffer.size()) < 0 && errno != EAGAIN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    long long forMs = 0;
    withLog = floodStall(fifo, forMs);
    stop = true;
    slow.join();
    ::close(reader);
    ::unlink(fifo.c_str());
    without = withLog >= 0 ? floodStall({}, forMs) : -1;
    return withLog >= 0 && without >= 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    WindowOptions window;
    double lagSeconds = 60;
    long long rssBytes = 50'000'000;
    std::string only; // one part: flood, rss, steady, lag or stall
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            window.device = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--log" && i + 1 < argc)
            window.log = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--lines" && i + 1 < argc)
            window.lines = std::atoll(argv[++i]);
        else if (arg == "--stall")
            window.stall = true;
        else if (arg == "--stall-for" && i + 1 < argc)
            window.stallForMs = std::atoll(argv[++i]);
        else if (arg == "--lag-seconds" && i + 1 < argc)
            lagSeconds = std::atof(argv[++i]);
        else if (arg == "--rss-bytes" && i + 1 < argc)
            rssBytes = std::atoll(argv[++i]);
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
    }
    if (!window.device.isEmpty())
        return runWindow(argc, argv, window);

    char folderTemplate[] = "/tmp/bench_log.XXXXXX";
    const char *made = ::mkdtemp(folderTemplate);
    if (!made)
        return 1;
    const std::string folder = made;
    const std::string log = folder + "/log.txt";
    int rc = 0;
    auto part = [&only](const char *name) { return only.empty() || only == name; };

    // Off and on in the same run, twice, in the order off, on, on, off, so that a change in the
    // machine's load weighs on both alike.
    const std::string floodData = part("flood") ? makeData(4718592) : std::string();
    double off = 0, on = 0;
    bool flooded = part("flood");
    for (const bool withLog : {false, true, true, false}) {
        if (!part("flood"))
            break;
        const double mibS = flood(floodData, withLog ? log : std::string(), nullptr);
        flooded = flooded && mibS > 0;
        (withLog ? on : off) += mibS / 2;
    }
    if (!part("flood")) {
    } else if (flooded) {
        std::printf("log_tty_ratio %.3f ratio\n", on / off);
        std::printf("log_tty_mib_s %.2f MiB/s\n", on);
        std::fprintf(stderr, "bench_log: flood %.2f MiB/s with the log, %.2f without\n", on, off);
    } else {
        rc = 1;
    }
    std::fflush(stdout);

    double rss = -1;
    if (!part("rss")) {
    } else if (flood(makeData(rssBytes / LineBytes * LineBytes), log, &rss) > 0) {
        std::printf("log_peak_rss_mib %.1f MiB\n", rss);
    } else {
        rc = 1;
    }
    std::fflush(stdout);

    const long long rate = 115200;
    const std::string steadyData = makeData(rate * 10 / LineBytes * LineBytes);
    double cpuOff = 0, cpuOn = 0, logThreads = 0;
    bool steadied = part("steady");
    for (const bool withLog : {false, true, true, false}) {
        if (!part("steady"))
            break;
        const double pct = steady(steadyData, rate, withLog ? log : std::string(), nullptr,
                                  withLog ? &logThreads : nullptr);
        steadied = steadied && pct >= 0;
        (withLog ? cpuOn : cpuOff) += pct / 2;
    }
    if (!part("steady")) {
    } else if (steadied) {
        std::printf("log_steady_115200_extra_cpu_pct %.2f %%\n", cpuOn - cpuOff);
        std::printf("log_steady_115200_log_threads_cpu_pct %.2f %%\n", logThreads / 2);
        std::fprintf(stderr, "bench_log: 115200 B/s: %.2f %% with the log, %.2f %% without\n",
                     cpuOn, cpuOff);
    } else {
        rc = 1;
    }
    std::fflush(stdout);

    std::vector<double> lags;
    const std::string lagData =
        !part("lag") ? std::string()
                     : makeData((long long)(double(rate) * lagSeconds) / LineBytes * LineBytes);
    if (!part("lag")) {
    } else if (steady(lagData, rate, log, &lags) >= 0 && fileHolds(log, lagData)) {
        std::printf("log_lag_ms %.1f ms\n", median(lags));
        std::printf("log_lag_max_ms %.1f ms\n", *std::max_element(lags.begin(), lags.end()));
    } else {
        rc = 1;
    }
    std::fflush(stdout);

    double stall = -1, reference = -1;
    if (!part("stall")) {
    } else if (slowDiskStall(folder, stall, reference)) {
        std::printf("log_slow_disk_max_stall_ms %.1f ms\n", stall);
        std::printf("log_slow_disk_reference_stall_ms %.1f ms\n", reference);
    } else {
        rc = 1;
    }

    ::unlink(log.c_str());
    ::rmdir(folder.c_str());
    return rc;
}
