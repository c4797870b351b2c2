// Reading a full receive view: 5,000,000 characters of 40-character lines (38 and the CR LF),
// one line in 20 with the word "fan", in a 1200x700 view in the window's font.
//
// Prints: scroll_paint_ms <the slowest paint of the view scrolled to 50 places spread over its
// lines>, copy_all_ms <Ctrl+A then Ctrl+C of the whole view>, copy_peak_rss_mib <the process's
// peak resident memory after that copy>, find_ms <finding and counting every match of "fan">,
// filter_ms <switching the filter on for "fan", to the end of the first paint>.
#include "bench/PeakMemory.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cstdio>

using Tervane::ReceiveView;

using Tervane::Bench::peakResidentMiB;

namespace {

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReceiveView view;
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setPointSizeF(12.5);
    font.setBold(true);
    view.setFont(font);
    view.resize(1200, 700);
    view.show();

    constexpr qsizetype Total = 5'000'000;
    constexpr qsizetype LineChars = 38;
    qsizetype lines = 0;
    while (view.textLength() + LineChars + 2 <= Total) {
        QString line = QStringLiteral("%1>I (%2) %3 reading %4")
                           .arg(lines % 60)
                           .arg(lines * 7)
                           .arg(lines % 20 == 0 ? QStringLiteral("fan") : QStringLiteral("adc"))
                           .arg(lines % 1000);
        view.prependLine(line.leftJustified(LineChars, u'.', true));
        ++lines;
    }
    QApplication::processEvents();

    double slowest = 0;
    for (int i = 0; i < 50; ++i) {
        view.scrollToLine(view.lines().first() + qint64(i) * (lines - 1) / 49);
        QElapsedTimer paint;
        paint.start();
        view.repaint();
        slowest = qMax(slowest, msSince(paint));
    }
    view.scrollToNewest();
    std::printf("scroll_paint_ms %.2f ms\n", slowest);

    view.setFocus();
    QElapsedTimer copy;
    copy.start();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const double copyMs = msSince(copy);
    const qsizetype copied = QApplication::clipboard()->text().size();
    std::printf("copy_all_ms %.1f ms\n", copyMs);
    std::printf("copy_peak_rss_mib %.1f MiB\n", peakResidentMiB());
    QApplication::clipboard()->clear();
    view.setSelection({}, {});

    QElapsedTimer find;
    find.start();
    view.setFindText(QStringLiteral("fan"));
    const double findMs = msSince(find);
    std::printf("find_ms %.2f ms\n", findMs);

    QElapsedTimer filter;
    filter.start();
    view.setFilter(true);
    view.repaint();
    std::printf("filter_ms %.2f ms\n", msSince(filter));

    const qsizetype expected = (lines + 19) / 20;
    if (view.finder().count() != expected || copied < Total - 2 * lines) {
        std::fprintf(stderr, "bench_reading: %lld matches of %lld, %lld characters copied\n",
                     static_cast<long long>(view.finder().count()),
                     static_cast<long long>(expected), static_cast<long long>(copied));
        return 1;
    }
    std::fprintf(stderr, "bench_reading: %lld lines, %lld characters\n",
                 static_cast<long long>(lines), static_cast<long long>(view.textLength()));
    return 0;
}
