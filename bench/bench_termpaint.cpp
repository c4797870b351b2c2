// The terminal view's paint.
//
// A terminal view sized to a 200x60 grid, its screen full of coloured text as a board's `ls
// --color`, `top` or a build log draws it (a new colour every few cells, bold, reverse,
// underline, 256 colours and 24-bit), painted into a QImage 50 times.
//
// Prints:
//   term_paint_ms  the median paint of the full screen
#include "view/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

using Tervane::TerminalView;

namespace {

constexpr int Columns = 200;
constexpr int Rows = 60;

// A screenful of coloured words, the same every run.
QByteArray colouredScreen()
{
    QByteArray out = "\x1b[H\x1b[2J";
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    static const char *const looks[] = {"31",   "32;1",    "33",       "34;4",    "35",
                                        "36;7", "1;37;41", "38;5;202", "48;5;19", "38;2;200;120;40",
                                        "0",    "3"};
    for (int r = 0; r < Rows; ++r) {
        out += "\x1b[" + QByteArray::number(r + 1) + ";1H";
        int column = 0;
        while (column < Columns) {
            const int word = int(1 + next() % 9);
            out += "\x1b[" + QByteArray(looks[next() % std::size(looks)]) + 'm';
            for (int k = 0; k < word && column < Columns; ++k, ++column)
                out += char('a' + next() % 26);
            out += "\x1b[0m";
            if (column < Columns) {
                out += ' ';
                ++column;
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TerminalView view;
    // Grown until the grid is 200x60 in whatever fixed-width font the machine has.
    const QSizeF cell = view.cellSize();
    QSize size(int(Columns * cell.width()), int(Rows * cell.height()));
    view.resize(size);
    while (view.gridSize().width() < Columns)
        view.resize(view.width() + 1, view.height());
    while (view.gridSize().height() < Rows)
        view.resize(view.width(), view.height() + 1);
    view.show();
    QApplication::processEvents();
    if (view.screen().columns() != Columns || view.screen().rows() != Rows) {
        std::fprintf(stderr, "bench_termpaint: grid %dx%d, not %dx%d\n", view.screen().columns(),
                     view.screen().rows(), Columns, Rows);
        return 1;
    }
    const QByteArray bytes = colouredScreen();
    view.receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    view.feedPending();

    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
        image.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        view.render(&image);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("term_paint_ms %.2f ms\n", ms[ms.size() / 2]);
    std::fprintf(stderr, "bench_termpaint: %dx%d cells, fastest %.2f ms, slowest %.2f ms\n",
                 Columns, Rows, ms.front(), ms.back());
    return 0;
}
