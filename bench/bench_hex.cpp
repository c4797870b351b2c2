// The hex view's cost.
//
// In this process: a hex view of 1200x700 holding 5 MB of mixed bytes (text lines, binary frames
// split by pauses, runs of random bytes), painted at 50 places from the newest rows to the
// oldest, and hex bytes found in all of it.
// In child processes (this binary with --window): the real window (offscreen), port open on a
// pseudo-terminal, receive switch on, stamps off, flooded with 4.5 MiB of 40-byte lines with the
// hex view shown and with the text view shown, four times each, in turn; and
// flooded with the 5 MB of mixed bytes with the hex view shown, for its peak memory.
//
// Prints:
//   hex_paint_ms      the longest paint of the full view at the 50 places
//   hex_find_ms       the longest find of a few runs of hex bytes (rare to common) over 5 MB
//   hex_tty_ratio     flood MiB/s with the hex view shown over MiB/s with the text view shown
//   hex_peak_rss_mib  the window's peak memory with 5 MB received in the hex view
// Exits 1 when a child does not get every byte, or a run fails.
#include "TtyBench.h"
#include "app/Form1.h"
#include "view/FindBar.h"
#include "view/HexView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tervane::Form1;
using Tervane::HexView;
using namespace TtyBench;

namespace {

constexpr double Mib = 1048576.0;
constexpr long long MixedBytes = 5'000'000;
constexpr long long FloodBytes = 4718592; // 4.5 MiB

double peakRssMib()
{
    std::ifstream status("/proc/self/status");
    std::string row;
    while (std::getline(status, row))
        if (row.rfind("VmHWM:", 0) == 0)
            return std::atof(row.c_str() + 6) / 1024.0;
    return -1;
}

// What a device on a binary protocol with a text console sends: text lines, frames without a
// line feed, runs of random bytes; the same every run.
std::string mixedBytes(long long total)
{
    std::string out;
    out.reserve(size_t(total) + 64);
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0xff;
    };
    for (long long i = 0; (long long)out.size() < total; ++i) {
        switch (i % 3) {
        case 0:
            out += "I (" + std::to_string(i) + ") sensor: value " + std::to_string(i % 97) + "\r\n";
            break;
        case 1:
            // A frame holds no line feed.
            for (unsigned k = 0, n = 8 + next() % 9; k < n; ++k) {
                const unsigned b = next();
                out += char(b == 10 ? 11 : b);
            }
            break;
        default:
            for (unsigned k = 0, n = 16 + next() % 48; k < n; ++k)
                out += char(next());
            break;
        }
    }
    out.resize(size_t(total));
    return out;
}

// Feeds `data` to a view's rows in 4-byte records, a pause after every 40 records.
void feedMixed(HexView &view, const std::string &data)
{
    qint64 us = 0;
    const auto *bytes = reinterpret_cast<const quint8 *>(data.data());
    for (size_t i = 0; i < data.size(); i += 4) {
        us += (i / 4) % 40 == 0 ? 30000 : 20;
        view.rows().append(bytes + i, int(qMin<size_t>(4, data.size() - i)), us, 10);
    }
}

void paintAndFind(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HexView view;
    view.resize(1200, 700);
    view.show();
    feedMixed(view, mixedBytes(MixedBytes));
    QApplication::processEvents();

    qint64 longest = 0;
    const qint64 first = view.rows().firstRow();
    const qint64 rows = view.rows().rowCount();
    for (int place = 0; place < 50; ++place) {
        if (place == 0)
            view.scrollToNewest();
        else
            view.scrollToRow(first + rows - 1 - rows * place / 50);
        QApplication::processEvents();
        QElapsedTimer paint;
        paint.start();
        view.repaint();
        longest = qMax(longest, paint.nsecsElapsed());
    }
    std::printf("hex_paint_ms %.2f ms\n", double(longest) / 1e6);

    // A run that is not there, one that is rare, and one byte pair that is everywhere.
    qint64 slowest = 0;
    view.openFind();
    for (const char *needle : {"de ad be ef 55", "49 20 28 31", "0d0a", "00"}) {
        QElapsedTimer find;
        find.start();
        view.setFindText(QString::fromLatin1(needle));
        slowest = qMax(slowest, find.nsecsElapsed());
        std::fprintf(stderr, "bench_hex: \"%s\" %lld matches in %.2f ms\n", needle,
                     (long long)view.finder().count(), double(find.nsecsElapsed()) / 1e6);
    }
    std::printf("hex_find_ms %.2f ms\n", double(slowest) / 1e6);
    std::fflush(stdout);
}

// --- the program under test -------------------------------------------------------------------

int runWindow(int argc, char *argv[], const QString &device, long long total, bool hex)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    window.TimeStamp->setChecked(false);
    window.CR->setChecked(false);
    window.LF->setChecked(true);
    window.HexBox->setChecked(hex);
    if (!openAndReceive(window, device))
        return 1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The hex view's rows get every byte the capture gets, shown or not.
        const Tervane::HexRows &rows = window.hexView->rows();
        if (rows.endByte() - rows.firstByte() < total)
            return;
        std::printf("done %lld %.1f\n", nowNs(), peakRssMib());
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

// A flood of `data` into a window in a child process; MiB/s and its peak memory, or -1.
double flood(const std::string &data, bool hex, double *rssMib)
{
    Pty pty;
    int out[2];
    if (!openRawPty(pty) || ::pipe(out) != 0)
        return -1;
    ::close(pty.slave);
    const std::string total = std::to_string(data.size());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<const char *> args = {"bench_hex", "--window", pty.name.c_str(), "--bytes",
                                          total.c_str()};
        if (hex)
            args.push_back("--hex");
        args.push_back(nullptr);
        ::execv("/proc/self/exe", const_cast<char *const *>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE *child = ::fdopen(out[0], "r");
    char row[256] = {};
    double result = -1;
    if (std::fgets(row, sizeof row, child) && std::strncmp(row, "ready", 5) == 0) {
        std::atomic<bool> stop{false};
        const long long start = nowNs();
        std::thread writer([&] { writeFully(pty.master, data.data(), data.size(), &stop); });
        long long doneNs = 0;
        double rss = 0;
        const bool done = std::fgets(row, sizeof row, child) &&
                          std::sscanf(row, "done %lld %lf", &doneNs, &rss) == 2;
        stop = true;
        writer.join();
        if (done) {
            result = double(data.size()) / Mib / (double(doneNs - start) / 1e9);
            if (rssMib)
                *rssMib = rss;
        }
    } else {
        std::fprintf(stderr, "bench_hex: the window did not start: %s\n", row);
    }
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(pid, SIGTERM) == 0)
        ::waitpid(pid, nullptr, 0);
    std::fclose(child);
    ::close(pty.master);
    return result;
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
    bool hex = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            device = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--bytes" && i + 1 < argc)
            bytes = std::atoll(argv[++i]);
        else if (arg == "--hex")
            hex = true;
    }
    if (!device.isEmpty())
        return runWindow(argc, argv, device, bytes, hex);

    int rc = 0;
    // The window's peak memory first, in a child of its own.
    double rss = -1;
    if (flood(mixedBytes(MixedBytes), true, &rss) > 0)
        std::printf("hex_peak_rss_mib %.1f MiB\n", rss);
    else
        rc = 1;
    std::fflush(stdout);

    // Text and hex in turn, in an order that lets a change in the machine's load weigh on both
    // alike; the ratio of the medians.
    const std::string data = makeData(FloodBytes);
    std::vector<double> text, shown;
    bool flooded = true;
    for (const bool withHex : {false, true, true, false, true, false, false, true}) {
        const double mibS = flood(data, withHex, nullptr);
        flooded = flooded && mibS > 0;
        (withHex ? shown : text).push_back(mibS);
    }
    if (flooded) {
        const double t = median(text);
        const double h = median(shown);
        std::printf("hex_tty_ratio %.3f ratio\n", h / t);
        std::fprintf(stderr, "bench_hex: flood %.2f MiB/s with the hex view, %.2f with the text\n",
                     h, t);
    } else {
        rc = 1;
    }
    std::fflush(stdout);

    paintAndFind(argc, argv);
    return rc;
}
