// End to end on a pseudo-terminal flooded with 40-byte lines.
//
// The program under test runs in a child process (this binary with --window), so the CPU time
// and peak memory it reports are its own: the real window, port open on the slave side, receive
// switch on. This process holds the master side and is the writer. In the same run `cat` reads
// the same kind of pseudo-terminal, fed by the same writer, for comparison.
//
// Then the same flood again while one busy-looping process per core but one, started and ended
// here, keeps the other cores busy: the everyday case of a build running beside the terminal.
//
// Prints one figure per line: tty_mib_s, tty_cat_mib_s, tty_cpu_s_per_mib,
// flood_max_tick_gap_ms, peak_rss_mib, idle_cpu_pct, busy_tty_ratio (MiB/s with the busy cores
// over MiB/s without), busy_tty_mib_s, busy_tty_cpu_s_per_mib. Exits 1 unless every capture
// holds every byte, in order.
//
// Options: --bytes N (default 4.5 MiB), --no-cat, --no-idle, --no-busy.
#include "TtyBench.h"
#include "app/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using namespace TtyBench;

namespace {

constexpr double Mib = 1048576.0;
constexpr long long DefaultBytes = 4718592; // 4.5 MiB
constexpr int IdleSeconds = 10;
constexpr int FloodTimeoutMs = 180000;

// Peak resident memory of this process (VmHWM).
double peakRssMib()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char row[256];
    double kib = -1;
    while (std::fgets(row, sizeof row, status))
        if (std::strncmp(row, "VmHWM:", 6) == 0)
            kib = std::atof(row + 6);
    std::fclose(status);
    return kib / 1024.0;
}

// --- the program under test -------------------------------------------------------------------

int runWindow(int argc, char *argv[], const QString &device, long long total, bool idle)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string data = makeData(total);

    Form1 window;
    window.show();
    // The capture then holds exactly what was sent: no stamps, each line ending in its "\n".
    window.TimeStamp->setChecked(false);
    window.CR->setChecked(false);
    window.LF->setChecked(true);
    if (!openAndReceive(window, device))
        return 1;

    std::vector<long long> ticks;
    ticks.reserve(1 << 16);
    long long readyNs = 0, doneNs = 0;
    double readyCpu = 0, doneCpu = 0, rss = 0;
    QTimer poll;
    poll.setInterval(1);
    auto report = [&] {
        // The longest gap between ticks that spans any part of the flood.
        double gapMs = 0;
        for (size_t i = 1; i < ticks.size(); ++i)
            if (ticks[i] > readyNs && ticks[i - 1] < doneNs)
                gapMs = std::max(gapMs, double(ticks[i] - ticks[i - 1]) / 1e6);
        const bool same = Form1::StelleInEmpfangsDatenPuffer == quint32(total) &&
                          std::memcmp(Form1::EmpfangsDatenPuffer, data.data(), size_t(total)) == 0;
        std::printf("flood %d %lld %.4f %.2f %.2f\n", same ? 1 : 0, doneNs, doneCpu - readyCpu,
                    gapMs, rss);
        std::fflush(stdout);
        if (!idle) {
            QCoreApplication::exit(same ? 0 : 1);
            return;
        }
        // Idle: port open, switch on, no data.
        QTimer::singleShot(1000, [] {
            const double cpu0 = cpuSeconds();
            const long long t0 = nowNs();
            QTimer::singleShot(IdleSeconds * 1000, [cpu0, t0] {
                const double pct = 100.0 * (cpuSeconds() - cpu0) / (double(nowNs() - t0) / 1e9);
                std::printf("idle %.3f\n", pct);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool complete = qint64(Form1::StelleInEmpfangsDatenPuffer) >= total;
        if (!complete && nowNs() - readyNs < FloodTimeoutMs * 1000000LL)
            return;
        doneNs = nowNs();
        doneCpu = cpuSeconds();
        rss = peakRssMib();
        poll.stop();
    });
    // The gap that ends after the flood counts too: the report waits for the next tick.
    bool reported = false;
    QObject::connect(window.timer1, &QTimer::timeout, [&] {
        ticks.push_back(nowNs());
        if (doneNs != 0 && !reported) {
            reported = true;
            QTimer::singleShot(0, report);
        }
    });
    // Settles first, so start-up is not part of the flood.
    QTimer::singleShot(300, [&] {
        readyCpu = cpuSeconds();
        readyNs = nowNs();
        std::printf("ready\n");
        std::fflush(stdout);
        poll.start();
    });
    const int rc = app.exec();
    window.button9_Click();
    return rc;
}

// --- the writer and the readers -------------------------------------------------------------

// Writes everything into the master as fast as the reader takes it; gives up when told to stop.
void writeAll(int master, const std::string &data, const std::atomic<bool> &stop)
{
    writeFully(master, data.data(), data.size(), &stop);
}

// `cat` reads the slave side; its output comes back through a pipe and is counted and checked.
double catMibPerSecond(const std::string &data)
{
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pty.slave, 0);
        ::dup2(out[1], 1);
        ::execlp("cat", "cat", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pty.slave);
    ::close(out[1]);
    // Lets cat reach its first read, so its start-up is not timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<bool> stop{false};
    const long long start = nowNs();
    std::thread writer(writeAll, pty.master, std::cref(data), std::cref(stop));
    std::string got;
    got.reserve(data.size());
    std::vector<char> chunk(1 << 16);
    while (got.size() < data.size()) {
        const ssize_t n = ::read(out[0], chunk.data(), chunk.size());
        if (n <= 0)
            break;
        got.append(chunk.data(), size_t(n));
    }
    const long long end = nowNs();
    stop = true;
    writer.join();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    ::close(pty.master);
    if (got != data) {
        std::fprintf(stderr, "bench_tty: cat did not pass every byte through\n");
        return -1;
    }
    return double(data.size()) / Mib / (double(end - start) / 1e9);
}

// One end-to-end flood: the window in a child process, this process writing.
struct Flood {
    double mibS = 0;
    double cpuS = 0;
    double gapMs = 0;
    double rssMib = 0;
    double idlePct = -1;
};

// Floods the window with `total` bytes; false when it did not start, did not report, or its
// capture does not hold every byte in order.
bool flood(long long total, bool idle, Flood &result)
{
    const std::string data = makeData(total);
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return false;
    // The program opens the slave by name; this process keeps only the master.
    ::close(pty.slave);
    const std::string bytes = std::to_string(total);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<const char *> args = {"bench_tty", "--window", pty.name.c_str(), "--bytes",
                                          bytes.c_str()};
        if (!idle)
            args.push_back("--no-idle");
        args.push_back(nullptr);
        ::execv("/proc/self/exe", const_cast<char *const *>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE *child = ::fdopen(out[0], "r");
    char row[256] = {};
    if (!std::fgets(row, sizeof row, child) || std::strncmp(row, "ready", 5) != 0) {
        std::fprintf(stderr, "bench_tty: the window did not start: %s\n", row);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::fclose(child);
        ::close(pty.master);
        return false;
    }
    std::atomic<bool> stop{false};
    const long long start = nowNs();
    std::thread writer(writeAll, pty.master, std::cref(data), std::cref(stop));
    int same = 0;
    long long doneNs = 0;
    const bool reported = std::fgets(row, sizeof row, child) &&
                          std::sscanf(row, "flood %d %lld %lf %lf %lf", &same, &doneNs,
                                      &result.cpuS, &result.gapMs, &result.rssMib) == 5;
    stop = true;
    writer.join();
    if (reported && idle && std::fgets(row, sizeof row, child))
        std::sscanf(row, "idle %lf", &result.idlePct);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(child);
    ::close(pty.master);
    if (!reported) {
        std::fprintf(stderr, "bench_tty: the window did not report\n");
        return false;
    }
    result.mibS = double(total) / Mib / (double(doneNs - start) / 1e9);
    if (!same) {
        std::fprintf(stderr, "bench_tty: the capture does not hold every byte in order\n");
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The CPUs this process may run on.
int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// `count` processes that do nothing but spin, each keeping a core busy.
std::vector<pid_t> startSpinners(int count)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::atomic<unsigned long> turns{0};
            for (;;)
                turns.fetch_add(1, std::memory_order_relaxed);
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

void stopSpinners(const std::vector<pid_t> &pids)
{
    for (const pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    long long total = DefaultBytes;
    bool cat = true, idle = true, busy = true;
    QString device;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bytes" && i + 1 < argc)
            total = std::atoll(argv[++i]);
        else if (arg == "--no-cat")
            cat = false;
        else if (arg == "--no-idle")
            idle = false;
        else if (arg == "--no-busy")
            busy = false;
        else if (arg == "--window" && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
    }
    if (!device.isEmpty())
        return runWindow(argc, argv, device, total, idle);

    const std::string data = makeData(total);
    if (cat) {
        const double mibS = catMibPerSecond(data);
        if (mibS < 0)
            return 1;
        std::printf("tty_cat_mib_s %.2f MiB/s\n", mibS);
        std::fflush(stdout);
    }

    Flood quiet;
    if (!flood(total, idle, quiet))
        return 1;
    const double mib = double(total) / Mib;
    std::printf("tty_mib_s %.2f MiB/s\n", quiet.mibS);
    std::printf("tty_cpu_s_per_mib %.4f s/MiB\n", quiet.cpuS / mib);
    std::printf("flood_max_tick_gap_ms %.1f ms\n", quiet.gapMs);
    std::printf("peak_rss_mib %.1f MiB\n", quiet.rssMib);
    if (idle)
        std::printf("idle_cpu_pct %.2f %%\n", quiet.idlePct);
    std::fflush(stdout);
    if (!busy)
        return 0;
    // The same flood while other processes keep every core but one busy, as a build beside
    // the terminal does.
    Flood loaded;
    const std::vector<pid_t> spinners = startSpinners(usableCpus() - 1);
    const bool ok = flood(total, false, loaded);
    stopSpinners(spinners);
    if (!ok)
        return 1;
    std::printf("busy_tty_ratio %.3f ratio\n", loaded.mibS / quiet.mibS);
    std::printf("busy_tty_mib_s %.2f MiB/s\n", loaded.mibS);
    std::printf("busy_tty_cpu_s_per_mib %.4f s/MiB\n", loaded.cpuS / mib);
    return 0;
}
