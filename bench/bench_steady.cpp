// Everyday line rates: CPU of the program while a device sends one 40-byte line per write at a
// steady rate, next to `cat` reading a pseudo-terminal fed the same way.
//
// The program under test runs in a child process (this binary with --window): the real window
// with its defaults (stamps in seconds, CR LF), port open on the slave side, receive switch on.
// This process holds the master and writes, sleeping to keep the rate. CPU time is read from
// the scheduler's account of every thread of the reader over the seconds of feeding.
//
// Prints, for each rate R in bytes per second (11520 and 115200 unless --rate is given):
//   steady_R_cpu_pct, steady_R_cat_cpu_pct, steady_R_cat_ratio
//   steady_R_wakeups_per_line: how often the window and port threads woke, over the lines sent
// and, at 115200, steady_115200_console_cpu_pct: the program with console mode on.
// and the program's CPU per thread on stderr. Exits 1 unless the window received every line.
//
// Options: --rate R (repeatable), --seconds S (default 10).
#include "TtyBench.h"
#include "app/Form1.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using namespace TtyBench;

namespace {

constexpr int LineBytes = 40;

// --- the program under test -------------------------------------------------------------------

// Runs the window until it has shown `lines` lines (or a minute passed), then prints their count.
int runWindow(int argc, char *argv[], const QString &device, long long lines, bool console)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    if (!openAndReceive(window, device))
        return 1;
    if (console) {
        // Console mode with the keyboard in the view: its frame and caret are drawn.
        window.activateWindow();
        window.KeysToDevice->setChecked(true);
        window.textBox2->setFocus();
    }
    QTimer check;
    const long long deadline = nowNs() + 60'000'000'000LL;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (window.textBox2->lineCount() < lines && nowNs() < deadline)
            return;
        std::printf("lines %lld\n", (long long)window.textBox2->lineCount());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(300, [&] {
        std::printf("ready\n");
        std::fflush(stdout);
        check.start(50);
    });
    const int rc = app.exec();
    window.button9_Click();
    return rc;
}

// --- the writer and the readers -------------------------------------------------------------

// Feeds the reader `pid` for the data's duration; its CPU in percent of one core over that time.
// With `wakeups`, also each thread's wake-ups over that time.
double feedAndMeasure(pid_t pid, int master, const std::string &data, long long rate,
                      std::map<std::string, double> *threads,
                      std::map<std::string, long long> *wakeups = nullptr)
{
    const auto wokenBefore = wakeups ? wakeupsByThread(pid) : std::map<std::string, long long>{};
    const auto before = cpuByThread(pid);
    const long long t0 = nowNs();
    feedPaced(master, data, LineBytes, 1'000'000'000LL * LineBytes / rate);
    auto after = cpuByThread(pid);
    const long long t1 = nowNs();
    for (auto &[name, seconds] : after)
        seconds -= before.count(name) ? before.at(name) : 0.0;
    if (threads)
        *threads = after;
    if (wakeups) {
        *wakeups = wakeupsByThread(pid);
        for (auto &[name, count] : *wakeups)
            count -= wokenBefore.count(name) ? wokenBefore.at(name) : 0;
    }
    return 100.0 * totalSeconds(after) / (double(t1 - t0) / 1e9);
}

// The wake-ups of the two threads a line crosses: the window thread (the process's first) and
// the port thread.
long long lineThreadWakeups(pid_t pid, const std::map<std::string, long long> &wakeups)
{
    const std::string window = std::to_string(pid);
    long long sum = 0;
    for (const auto &[name, count] : wakeups) {
        const size_t blank = name.rfind(' ');
        if (blank == std::string::npos)
            continue;
        if (name.compare(0, blank, "serial port") == 0 ||
            name.compare(blank + 1, name.npos, window) == 0)
            sum += count;
    }
    return sum;
}

double catCpuPct(const std::string &data, long long rate)
{
    Pty pty;
    if (!openRawPty(pty))
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pty.slave, 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("cat", "cat", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pty.slave);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double pct = feedAndMeasure(pid, pty.master, data, rate, nullptr);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(pty.master);
    return pct;
}

// The program's CPU; -1 when it did not start or did not receive every line. With
// `wakeupsPerLine`, also the window and port threads' wake-ups over the lines sent.
double programCpuPct(const std::string &data, long long rate, bool console = false,
                     double *wakeupsPerLine = nullptr)
{
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return -1;
    ::close(pty.slave);
    const long long lines = (long long)data.size() / LineBytes;
    const std::string count = std::to_string(lines);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        const char *args[] = {"bench_steady", "--window",    pty.name.c_str(),
                              "--lines",      count.c_str(), console ? "--console" : nullptr,
                              nullptr};
        ::execv("/proc/self/exe", const_cast<char *const *>(args));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE *child = ::fdopen(out[0], "r");
    char row[256] = {};
    double pct = -1;
    if (std::fgets(row, sizeof row, child) && std::strncmp(row, "ready", 5) == 0) {
        std::map<std::string, double> threads;
        std::map<std::string, long long> wakeups;
        pct = feedAndMeasure(pid, pty.master, data, rate, &threads, &wakeups);
        const double seconds = double(data.size()) / double(rate);
        std::fprintf(stderr, "bench_steady: %lld B/s by thread:", rate);
        for (const auto &[name, cpu] : threads)
            if (cpu > 0)
                std::fprintf(stderr, " %s %.1f %% (%.2f wake-ups a line)", name.c_str(),
                             100.0 * cpu / seconds,
                             double(wakeups.count(name) ? wakeups.at(name) : 0) / double(lines));
        std::fprintf(stderr, "\n");
        if (wakeupsPerLine)
            *wakeupsPerLine = double(lineThreadWakeups(pid, wakeups)) / double(lines);
        long long got = -1;
        if (!std::fgets(row, sizeof row, child) || std::sscanf(row, "lines %lld", &got) != 1 ||
            got != lines) {
            std::fprintf(stderr, "bench_steady: the window showed %lld of %lld lines\n", got,
                         lines);
            pct = -1;
        }
    } else {
        std::fprintf(stderr, "bench_steady: the window did not start: %s\n", row);
    }
    // The window ends by itself once it has shown every line; a stuck one is stopped.
    for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(pid, SIGTERM) == 0)
        ::waitpid(pid, nullptr, 0);
    std::fclose(child);
    ::close(pty.master);
    return pct;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<long long> rates;
    double seconds = 10;
    QString device;
    long long lines = 0;
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc)
            rates.push_back(std::atoll(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--window" && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--lines" && i + 1 < argc)
            lines = std::atoll(argv[++i]);
        else if (arg == "--console")
            console = true;
    }
    if (!device.isEmpty())
        return runWindow(argc, argv, device, lines, console);
    if (rates.empty())
        rates = {11520, 115200};

    int rc = 0;
    for (const long long rate : rates) {
        const long long lineCount = (long long)(double(rate) * seconds) / LineBytes;
        const std::string data = makeData(lineCount * LineBytes);
        double wakeupsPerLine = 0;
        const double program = programCpuPct(data, rate, false, &wakeupsPerLine);
        const double cat = catCpuPct(data, rate);
        if (program < 0 || cat < 0) {
            rc = 1;
            continue;
        }
        std::printf("steady_%lld_cpu_pct %.2f %%\n", rate, program);
        std::printf("steady_%lld_cat_cpu_pct %.2f %%\n", rate, cat);
        std::printf("steady_%lld_cat_ratio %.2f ratio\n", rate, cat > 0 ? program / cat : 0.0);
        std::printf("steady_%lld_wakeups_per_line %.2f count\n", rate, wakeupsPerLine);
        std::fflush(stdout);
        // Console mode costs nothing while no key is typed: the same rate with it on.
        if (rate == 115200) {
            const double console = programCpuPct(data, rate, true);
            if (console < 0) {
                rc = 1;
                continue;
            }
            std::printf("steady_%lld_console_cpu_pct %.2f %%\n", rate, console);
            std::fflush(stdout);
        }
    }
    return rc;
}
