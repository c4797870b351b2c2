// Feeds one 4.5 MiB line without a separator to the line assembler of a real window (offscreen,
// receive switch on, stamps on), then its separator, so the view shows the whole line on top; then
// lets the window run for two seconds repainting the view every frame. Ten short lines come
// before it; at the end the view is scrolled back to the newest of them and then up, a row a
// step, into the long line's last rows.
//
// Prints: long_line_peak_rss_mib <peak resident memory of the process, MiB>,
// long_line_paint_ms <longest repaint of the view>, long_line_max_tick_gap_ms <longest interval
// between two ticks of the 100 ms timer while the view was repainted> and long_line_scroll_ms
// <the slowest of 50 steps up, each a row scrolled and the view repainted>.
#include "app/Form1.h"
#include "bench/PeakMemory.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

using Tervane::Form1;
using Tervane::ReceiveView;

using Tervane::Bench::peakResidentMiB;

namespace {

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr qsizetype mib = qsizetype(1) << 20;
    const qsizetype total =
        argc > 1 && argv[1][0] != '-' ? QByteArray(argv[1]).toLongLong() : 9 * mib / 2;

    Form1 window;
    window.show();
    if (!window.obtainCaptureStorage())
        return 1;
    window.button4_Click();
    QApplication::processEvents();

    // Printable text, as a device that never sends the separator would; with --all-bytes every
    // byte value but the separator (10), so controls and high bytes are drawn too.
    const bool allBytes = QCoreApplication::arguments().contains(QStringLiteral("--all-bytes"));
    const QByteArray text("The quick brown fox jumps over the lazy dog 0123456789. ");
    Form1::DatenVonSeriell record;
    record.AnzahlByteImPuffer = 4;
    for (int i = 0; i < 10; ++i) {
        record.ByteNr0 = 'o';
        record.ByteNr1 = 'l';
        record.ByteNr2 = 'd';
        record.ByteNr3 = 10;
        window.AddDataMethod(record);
    }
    record.AnzahlByteImPuffer = 4;
    qsizetype next = 0;
    auto byte = [&] {
        if (!allBytes)
            return quint8(text[next++ % text.size()]);
        const quint8 b = quint8(next++);
        return b == 10 ? quint8(next++) : b;
    };
    for (qsizetype fed = 0; fed < total; fed += 4) {
        record.ByteNr0 = byte();
        record.ByteNr1 = byte();
        record.ByteNr2 = byte();
        record.ByteNr3 = byte();
        window.AddDataMethod(record);
        if (fed % (64 * 1024) == 0)
            QApplication::processEvents();
    }
    record.AnzahlByteImPuffer = 1;
    record.ByteNr0 = 10;
    window.AddDataMethod(record);
    if (window.textBox2->lineCount() != 11 || window.textBox2->line(0).size() < total)
        return 1;

    // The view repainted every frame while the clock ticks.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 maxTickGap = 0;
    QObject::connect(window.timer1, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        maxTickGap = qMax(maxTickGap, now - lastTick);
        lastTick = now;
    });
    qint64 maxPaintNs = 0;
    QTimer frame;
    frame.setInterval(16);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        QElapsedTimer paint;
        paint.start();
        window.textBox2->repaint();
        maxPaintNs = qMax(maxPaintNs, paint.nsecsElapsed());
    });
    frame.start();
    while (clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    frame.stop();
    maxTickGap = qMax(maxTickGap, clock.elapsed() - lastTick);

    // Up into the long line from the short line below it.
    ReceiveView *view = window.textBox2;
    view->scrollToLine(view->lines().end() - 2);
    view->repaint();
    qint64 maxStepNs = 0;
    qint64 firstStepNs = 0;
    for (int step = 0; step < 50; ++step) {
        QElapsedTimer timer;
        timer.start();
        view->scrollRows(-1);
        view->repaint();
        maxStepNs = qMax(maxStepNs, timer.nsecsElapsed());
        if (step == 0)
            firstStepNs = maxStepNs;
    }
    if (view->topLine() != view->lines().end() - 1)
        return 1;

    std::printf("long_line_peak_rss_mib %.1f MiB\n", peakResidentMiB());
    std::printf("long_line_paint_ms %.2f ms\n", double(maxPaintNs) / 1e6);
    std::printf("long_line_max_tick_gap_ms %lld ms\n", static_cast<long long>(maxTickGap));
    std::printf("long_line_scroll_ms %.2f ms\n", double(maxStepNs) / 1e6);
    std::fprintf(stderr, "bench_longline: the first step up into the long line %.2f ms\n",
                 double(firstStepNs) / 1e6);
    std::fprintf(stderr, "bench_longline: line of %lld characters, capture %u bytes\n",
                 static_cast<long long>(window.textBox2->line(0).size()),
                 Form1::StelleInEmpfangsDatenPuffer);
    return 0;
}
