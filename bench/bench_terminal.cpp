// The terminal screen's cost, without a widget.
//
// First a screen of 50 rows of 200 columns is fed 12,000 rows of coloured text (a run of one
// look every 8 columns, 256-colour and 24-bit), so its scrollback is full at its default bound
// of 10,000 rows; the process's peak memory then is the figure. Then a 24x80 screen is fed
// 32 MiB of what a device's console sends, in pieces of 4 KiB as a port hands them over:
// coloured log lines, and full-screen redraws (cursor addressing, erases, a scroll region,
// the status row in reverse, line drawing, UTF-8 and wide characters), a few times over.
//
// Prints:
//   term_peak_rss_mib  peak resident memory with the scrollback full of 200-column coloured rows
//   term_feed_mib_s    MiB/s fed through the emulator into the screen and its scrollback
#include "bench/PeakMemory.h"
#include "view/TerminalScreen.h"

#include <QElapsedTimer>
#include <cstdio>

using Tervane::TerminalScreen;
using Tervane::Bench::peakResidentMiB;

namespace {

constexpr double Mib = 1048576.0;

QByteArray colouredRow(int row, int columns)
{
    QByteArray out;
    for (int column = 0; column < columns; column += 8) {
        const int look = (row * 7 + column) % 5;
        if (look == 0)
            out += "\x1b[38;5;" + QByteArray::number((row + column) % 256) + "m";
        else if (look == 1)
            out += "\x1b[38;2;" + QByteArray::number(row % 256) + ";" +
                   QByteArray::number(column % 256) + ";90m";
        else if (look == 2)
            out += "\x1b[1;3" + QByteArray::number(column / 8 % 8) + "m";
        else if (look == 3)
            out += "\x1b[0;44;97m";
        else
            out += "\x1b[0m";
        const QByteArray word = QByteArray::number(row * 1000 + column).rightJustified(7, '0');
        out += word.left(qMin(8, columns - column) - 1) + (column + 8 < columns ? " " : "");
    }
    return out + "\x1b[0m\r\n";
}

double fullScrollbackPeakMib()
{
    TerminalScreen screen(50, 200);
    QElapsedTimer timer;
    timer.start();
    qint64 fed = 0;
    for (int row = 0; row < 12000; ++row) {
        const QByteArray bytes = colouredRow(row, 200);
        screen.feed(bytes);
        fed += bytes.size();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::fprintf(stderr,
                 "bench_terminal: %lld scrollback rows of %d columns (%.1f MiB fed at %.1f "
                 "MiB/s); a cell is %zu bytes, so cell by cell they would take %.1f MiB\n",
                 (long long)screen.scrollbackRows(), screen.columns(), double(fed) / Mib,
                 double(fed) / Mib / seconds, sizeof(TerminalScreen::Cell),
                 double(sizeof(TerminalScreen::Cell)) * 200 * 10000 / Mib);
    if (screen.scrollbackRows() != TerminalScreen::DefaultScrollbackRows)
        return -1;
    return peakResidentMiB();
}

// A device's console: log lines in colour, now and then a full-screen program's redraw.
QByteArray consoleStream(qsizetype total)
{
    static const char *const levels[] = {"\x1b[32mI", "\x1b[33mW", "\x1b[31mE", "\x1b[36mD"};
    QByteArray out;
    out.reserve(total + 4096);
    for (int i = 0; out.size() < total; ++i) {
        if (i % 200 == 199) {
            out += "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J\x1b[1;23r";
            for (int row = 1; row <= 23; ++row)
                out += "\x1b[" + QByteArray::number(row) + ";1H\x1b[2K\x1b[38;5;" +
                       QByteArray::number(row * 9 % 256) + "m" + QByteArray::number(i + row) +
                       "\x1b[m task \xe2\x94\x82 caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \x1b[1m" +
                       QByteArray(40, char('a' + row % 26)) + "\x1b[m";
            out += "\x1b(0\x1b[5;30Hlqqqqqqqqk\x1b[6;30Hx        x\x1b[7;30Hmqqqqqqqqj\x1b(B";
            out += "\x1b[23;1H\n\n\n\x1b[r\x1b[24;1H\x1b[7m status \x1b[K\x1b[m";
            out += "\x1b[3;5H\x1b[4@ins\x1b[8;1H\x1b[2M\x1b[?25h\x1b[?1049l";
        } else {
            out += "\x1b[90m" + QByteArray::number(1000000 + i * 17) + "\x1b[m " + levels[i % 4] +
                   " (" + QByteArray::number(i) + ")\x1b[m sensor: value " +
                   QByteArray::number(i % 997) + " \x1b[38;2;200;120;" +
                   QByteArray::number(i % 256) + "mok\x1b[m" +
                   (i % 9 == 0 ? QByteArray(70, '.') : QByteArray()) + "\r\n";
        }
    }
    return out;
}

double feedMibPerSecond()
{
    const QByteArray stream = consoleStream(qsizetype(32 * Mib));
    TerminalScreen screen(24, 80);
    constexpr qsizetype piece = 4096;
    QElapsedTimer timer;
    timer.start();
    qint64 fed = 0;
    for (int round = 0; round < 2; ++round) {
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            screen.feed(stream.constData() + at, qMin(piece, stream.size() - at));
            screen.takeChanged();
        }
        fed += stream.size();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::fprintf(stderr, "bench_terminal: %.1f MiB fed in %.2f s, %lld scrollback rows\n",
                 double(fed) / Mib, seconds, (long long)screen.scrollbackRows());
    return double(fed) / Mib / seconds;
}

} // namespace

int main()
{
    // Memory first, while nothing else has grown the process.
    const double peak = fullScrollbackPeakMib();
    if (peak < 0) {
        std::fprintf(stderr, "bench_terminal: the scrollback did not fill to its bound\n");
        return 1;
    }
    std::printf("term_peak_rss_mib %.1f MiB\n", peak);
    std::fflush(stdout);
    std::printf("term_feed_mib_s %.2f MiB/s\n", feedMibPerSecond());
    return 0;
}
