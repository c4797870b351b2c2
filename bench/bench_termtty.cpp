// The terminal view's cost against the line view's, in the same run.
//
// In child processes (this binary with --window): the real window (offscreen, stamps off), port
// open on a pseudo-terminal, receive switch on, with the terminal view shown or the line view:
//   - flooded with 4.5 MiB of 40-byte lines, four times each, in turn;
//   - fed one 40-byte line per write at 11520 bytes per second (115200 baud) for a few seconds,
//     twice each, its CPU read from the scheduler's account of its threads;
//   - the terminal 200 columns wide, fed 200-column rows until its scrollback is full, for
//     its peak memory.
// In this process: the window with the terminal shown on a device that echoes every byte; a
// key pressed in the view, until the view paints with the echo on its screen.
//
// Prints:
//   term_tty_ratio              flood MiB/s with the terminal shown over MiB/s with the lines
//   term_steady_115200_cpu_pct  CPU (percent of a core) at 115200 baud with the terminal shown
//   line_steady_115200_cpu_pct  the same with the line view shown
//   term_window_peak_rss_mib    the window's peak memory with the scrollback full, 200 columns
//   term_echo_ms                median of 100 keys typed at 12 a second, key press to the
//                               paint showing its echo
// BENCH_TERM_FLOOD_ROUNDS=n runs only the flood, n times over.
// Exits 1 when a child does not get every byte, or a run fails.
#include "TtyBench.h"
#include "app/Form1.h"
#include "view/TerminalView.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using Tervane::TerminalView;
using namespace TtyBench;

namespace {

constexpr double Mib = 1048576.0;
constexpr long long FloodBytes = 4718592; // 4.5 MiB
constexpr long long SteadyRate = 11520;
constexpr int SteadySeconds = 8;
constexpr int LineBytes = 40;
constexpr int WideColumns = 200;
constexpr int EchoKeys = 100;

double peakRssMib()
{
    std::ifstream status("/proc/self/status");
    std::string row;
    while (std::getline(status, row))
        if (row.rfind("VmHWM:", 0) == 0)
            return std::atof(row.c_str() + 6) / 1024.0;
    return -1;
}

enum class Mode { Lines, Terminal, Wide };

// Rows of 200 letters and digits, CR LF: enough to push the scrollback's bound twice over.
std::string wideRows()
{
    std::string out;
    const long long rows = 2 * Tervane::TerminalScreen::DefaultScrollbackRows;
    out.reserve(size_t(rows) * (WideColumns + 2));
    for (long long i = 0; i < rows; ++i) {
        std::string row = std::to_string(i) + ' ';
        while (row.size() < WideColumns)
            row += char('a' + (row.size() + size_t(i)) % 26);
        out += row + "\r\n";
    }
    return out;
}

// --- the program under test -------------------------------------------------------------------

// Runs the window until the capture holds `total` bytes and, shown, the terminal has fed them.
int runWindow(int argc, char *argv[], const QString &device, long long total, Mode mode)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    // Stamps off, as in the other views' floods: the line view's own work stays the least.
    window.TimeStamp->setChecked(false);
    window.TerminalBox->setChecked(mode != Mode::Lines);
    if (mode == Mode::Wide) {
        // 200 columns in whatever fixed font the machine has: the window grows by the cells
        // missing, as a user widens it.
        window.resize(window.width(), 700);
        for (int tries = 0; tries < 5; ++tries) {
            QCoreApplication::processEvents();
            const int missing = WideColumns - window.terminalView->gridSize().width();
            if (missing == 0)
                break;
            window.resize(window.width() +
                              int(std::ceil(missing * window.terminalView->cellSize().width())),
                          window.height());
        }
    }
    // Every byte taken from the port, counted where the views take them: the capture's own
    // count is of what it stores (time stamps, line ends), which is more than arrived.
    long long received = 0;
    window.receivedBytes.subscribe(
        {.received = [&received](const quint8 *, int count, qint64) { received += count; }});
    if (!openAndReceive(window, device))
        return 1;
    if (mode == Mode::Wide)
        std::fprintf(stderr, "bench_termtty: the wide grid is %d x %d\n",
                     window.terminalView->gridSize().width(),
                     window.terminalView->gridSize().height());
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (received < total)
            return;
        if (mode != Mode::Lines && window.terminalView->pendingBytes() > 0)
            return;
        std::printf("done %lld %.1f %.4f\n", nowNs(), peakRssMib(), cpuSeconds());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(300, [&] {
        std::printf("ready %.4f\n", cpuSeconds());
        std::fflush(stdout);
        poll.start();
    });
    const int rc = QApplication::exec();
    window.button9_Click();
    return rc;
}

struct Run {
    double mibS = -1;
    double rssMib = -1;
    double cpuPct = -1;
};

// `data` into a window in a child process, flooded or at `rate`: MiB/s, peak memory, and the
// child's CPU over the time from the first byte written to the last one taken.
Run feedWindow(const std::string &data, Mode mode, long long rate)
{
    Run run;
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return run;
    ::close(pty.slave);
    const std::string total = std::to_string(data.size());
    const char *modeName = mode == Mode::Lines ? "lines" : mode == Mode::Wide ? "wide" : "term";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        const char *args[] = {"bench_termtty", "--window", pty.name.c_str(), "--bytes",
                              total.c_str(),   "--mode",   modeName,         nullptr};
        ::execv("/proc/self/exe", const_cast<char *const *>(args));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE *child = ::fdopen(out[0], "r");
    char row[256] = {};
    double cpuReady = 0;
    if (std::fgets(row, sizeof row, child) && std::sscanf(row, "ready %lf", &cpuReady) == 1) {
        std::atomic<bool> stop{false};
        const long long start = nowNs();
        std::thread writer([&] {
            if (rate > 0)
                feedPaced(pty.master, data, LineBytes, 1'000'000'000LL * LineBytes / rate);
            else
                writeFully(pty.master, data.data(), data.size(), &stop);
        });
        long long doneNs = 0;
        double rss = 0, cpuDone = 0;
        const bool done = std::fgets(row, sizeof row, child) &&
                          std::sscanf(row, "done %lld %lf %lf", &doneNs, &rss, &cpuDone) == 3;
        stop = true;
        writer.join();
        if (done) {
            const double seconds = double(doneNs - start) / 1e9;
            run.mibS = double(data.size()) / Mib / seconds;
            run.rssMib = rss;
            // The child's own CPU from "ready" to "done"; its start is not counted.
            run.cpuPct = 100.0 * (cpuDone - cpuReady) / seconds;
        }
    } else {
        std::fprintf(stderr, "bench_termtty: the window did not start: %s\n", row);
    }
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(pid, SIGTERM) == 0)
        ::waitpid(pid, nullptr, 0);
    std::fclose(child);
    ::close(pty.master);
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts the view's paints that begin with `wanted` on the cursor's row of its screen.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TerminalView &view) : m_view(view) { view.installEventFilter(this); }
    QString wanted;
    long long drawnNs = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && drawnNs == 0 && !wanted.isEmpty()) {
            const auto &screen = m_view.screen();
            if (screen.rowText(screen.screenTop() + screen.cursor().y()).endsWith(wanted))
                drawnNs = nowNs();
        }
        return false;
    }

private:
    TerminalView &m_view;
};

// Key to echo drawn, in this process, the device echoing every byte from a thread.
int echo(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Pty pty;
    if (!openRawPty(pty))
        return 1;
    std::atomic<bool> stop{false};
    std::thread device([&] {
        char buffer[256];
        while (!stop.load()) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
            // A CR comes back as a terminal's line discipline echoes it: CR LF.
            for (ssize_t k = 0; k < n; ++k) {
                const bool cr = buffer[k] == '\r';
                writeFully(pty.master, cr ? "\r\n" : buffer + k, cr ? 2 : 1, &stop);
            }
        }
    });
    int rc = 0;
    {
        Form1 window;
        window.show();
        window.activateWindow();
        window.TerminalBox->setChecked(true);
        TerminalView &view = *window.terminalView;
        if (!openAndReceive(window, QString::fromStdString(pty.name)))
            rc = 1;
        view.setFocus();
        if (!runUntil([&] { return view.hasFocus(); }, 5000)) {
            std::fprintf(stderr, "bench_termtty: the terminal did not get the keyboard\n");
            rc = 1;
        }
        PaintWatch watch(view);
        std::vector<double> ms;
        QString typed;
        for (int i = 0; rc == 0 && i < EchoKeys; ++i) {
            // A row's worth, then a fresh row, so the echo is always on the cursor's row.
            if (typed.size() >= qMin(40, view.gridSize().width() - 1)) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
                QApplication::sendEvent(&view, &enter);
                typed.clear();
                runUntil([&] { return view.screen().cursor().x() == 0; }, 2000);
            }
            const char letter = char('a' + i % 26);
            typed += QChar::fromLatin1(letter);
            watch.wanted = typed;
            watch.drawnNs = 0;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier,
                            QString(QChar::fromLatin1(letter)));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier,
                              QString(QChar::fromLatin1(letter)));
            const long long start = nowNs();
            QApplication::sendEvent(&view, &press);
            QApplication::sendEvent(&view, &release);
            if (!runUntil([&] { return watch.drawnNs != 0; }, 2000)) {
                std::fprintf(stderr, "bench_termtty: no echo drawn for key %d; the row is \"%s\"\n",
                             i,
                             qPrintable(view.screen().rowText(view.screen().screenTop() +
                                                              view.screen().cursor().y())));
                rc = 1;
                break;
            }
            ms.push_back(double(watch.drawnNs - start) / 1e6);
            // A fast typist's pace: some 12 keys a second.
            runUntil([] { return false; }, 80);
        }
        if (rc == 0) {
            std::printf("term_echo_ms %.3f ms\n", median(ms));
            std::fprintf(stderr, "bench_termtty: slowest echo %.3f ms\n",
                         *std::max_element(ms.begin(), ms.end()));
        }
        window.button9_Click();
    }
    stop = true;
    device.join();
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    QString device;
    long long bytes = 0;
    Mode mode = Mode::Lines;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--bytes" && i + 1 < argc)
            bytes = std::atoll(argv[++i]);
        else if (arg == "--mode" && i + 1 < argc) {
            const std::string name = argv[++i];
            mode = name == "term" ? Mode::Terminal : name == "wide" ? Mode::Wide : Mode::Lines;
        }
    }
    if (!device.isEmpty())
        return runWindow(argc, argv, device, bytes, mode);

    int rc = 0;
    // Lines and terminal in turn, so that a change in the machine's load weighs on both alike.
    const std::string data = makeData(FloodBytes);
    std::vector<double> lines, term;
    // BENCH_TERM_FLOOD_ROUNDS=n runs the flood alone, in n rounds of the four pairs (for
    // telling a change from the machine's noise).
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_TERM_FLOOD_ROUNDS"));
    for (int round = 0; round < rounds; ++round) {
        for (const bool shown : {false, true, true, false, true, false, false, true}) {
            const Run run = feedWindow(data, shown ? Mode::Terminal : Mode::Lines, 0);
            if (run.mibS <= 0)
                rc = 1;
            (shown ? term : lines).push_back(run.mibS);
        }
        if (rounds > 1)
            std::fprintf(stderr, "bench_termtty: round %d ratio %.3f\n", round + 1,
                         median({term.end() - 4, term.end()}) /
                             median({lines.end() - 4, lines.end()}));
    }
    if (rc == 0) {
        std::printf("term_tty_ratio %.3f ratio\n", median(term) / median(lines));
        std::fprintf(stderr,
                     "bench_termtty: flood %.2f MiB/s with the terminal, %.2f with the "
                     "lines\n",
                     median(term), median(lines));
    }
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("BENCH_TERM_FLOOD_ROUNDS"))
        return rc;

    const std::string steady = makeData(SteadyRate * SteadySeconds);
    std::vector<double> lineCpu, termCpu;
    for (const bool shown : {false, true, true, false}) {
        const Run run = feedWindow(steady, shown ? Mode::Terminal : Mode::Lines, SteadyRate);
        if (run.cpuPct < 0)
            rc = 1;
        (shown ? termCpu : lineCpu).push_back(run.cpuPct);
    }
    if (rc == 0) {
        std::printf("term_steady_115200_cpu_pct %.2f %%\n", median(termCpu));
        std::printf("line_steady_115200_cpu_pct %.2f %%\n", median(lineCpu));
    }
    std::fflush(stdout);

    const Run wide = feedWindow(wideRows(), Mode::Wide, 0);
    if (wide.rssMib > 0)
        std::printf("term_window_peak_rss_mib %.1f MiB\n", wide.rssMib);
    else
        rc = 1;
    std::fflush(stdout);

    if (echo(argc, argv) != 0)
        rc = 1;
    return rc;
}
