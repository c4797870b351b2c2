// Feeds 40-byte lines to the line assembler of a real window in 4-byte records, stamps on
// ("1 Sek."), view included, until the capture holds 4.5 MiB, and reports the speed and how the
// cost of a MiB grows as the capture and the view fill.
//
// Then paints a receive view of 1200x700 full of coloured 80-byte log lines, as devices send
// them (SGR colours, UTF-8 units), repeatedly.
//
// Prints: assembler_mib_s <MiB/s>, view_growth_ratio <last MiB / first MiB>,
// accessible_read_us <a read of the view's first 100 characters by assistive technology, in
// microseconds, once the capture is full> and view_coloured_paint_ms <longest paint of the
// coloured view>.
#include "app/Form1.h"
#include "view/ReceiveView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

using Tervane::Form1;
using Tervane::ReceiveView;

namespace {

// The longest of 200 paints of a 1200x700 view in the window's font, full of coloured lines of
// 80 bytes: a level in its colour, a bold tag, a value with a UTF-8 unit, a reset.
double colouredPaintMs(const QFont &font)
{
    ReceiveView view;
    view.setFont(font);
    view.resize(1200, 700);
    view.show();
    const char *const levels[] = {"\x1b[0;32mI", "\x1b[0;33mW", "\x1b[0;31mE", "\x1b[0;36mD"};
    const char *const units[] = {"\xc2\xb0"
                                 "C",
                                 "\xc2\xb5"
                                 "A",
                                 "\xce\xa9", "%"};
    for (int i = 0; i < 2000; ++i) {
        QByteArray line = QByteArray(levels[i % 4]) + " (" + QByteArray::number(1000 + i) +
                          ") \x1b[1msensor\x1b[22m: value " + QByteArray::number(i % 97) + "." +
                          QByteArray::number(i % 10) + " " + units[i % 4] + " ";
        const QByteArray end("\x1b[0m\r");
        line = line.leftJustified(80 - end.size(), '.', true) + end;
        view.prependLine(QString::fromLatin1(line));
    }
    QApplication::processEvents();
    qint64 longest = 0;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer paint;
        paint.start();
        view.repaint();
        longest = qMax(longest, paint.nsecsElapsed());
    }
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr qsizetype mib = qsizetype(1) << 20;
    const qsizetype total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 9 * mib / 2;

    Form1 window;
    window.show();
    window.TimeStamp->setChecked(true);
    window.StampZeit->setCurrentText(QStringLiteral("1 Sek."));
    if (!window.obtainCaptureStorage())
        return 1;
    window.button4_Click();
    QApplication::processEvents();

    // 40-byte lines: a 10-digit line number, a blank, 28 letters and digits, a line feed.
    QByteArray data;
    data.reserve(total + 40);
    for (int i = 0; data.size() < total; ++i)
        data += QByteArray::number(i).rightJustified(10, '0') + " 0123456789abcdefghijklmnopqr\n";
    data.truncate(total);

    Form1::DatenVonSeriell record;
    record.AnzahlByteImPuffer = 4;
    std::vector<double> perMiB;
    QElapsedTimer timer;
    qint64 lastMark = 0;
    qsizetype fed = 0;
    timer.start();
    // Fed until the capture, stamps included, holds `total` bytes; never full.
    while (qsizetype(Form1::StelleInEmpfangsDatenPuffer) < total) {
        const qsizetype at = fed % data.size();
        record.ByteNr0 = quint8(data[at]);
        record.ByteNr1 = quint8(data[at + 1]);
        record.ByteNr2 = quint8(data[at + 2]);
        record.ByteNr3 = quint8(data[at + 3]);
        window.AddDataMethod(record);
        fed += 4;
        // The window paints as it would while receiving: about once a frame's worth of data.
        if (fed % (64 * 1024) == 0)
            QApplication::processEvents();
        if (fed % mib == 0) {
            const qint64 now = timer.nsecsElapsed();
            perMiB.push_back(double(now - lastMark) / 1e9);
            lastMark = now;
        }
    }
    QApplication::processEvents();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (perMiB.size() < 2)
        return 1;
    std::printf("assembler_mib_s %.2f MiB/s\n", double(fed) / double(mib) / seconds);
    std::printf("view_growth_ratio %.3f ratio\n", perMiB.back() / perMiB.front());
    std::printf("view_coloured_paint_ms %.2f ms\n", colouredPaintMs(window.textBox2->font()));

    // The best of a few reads, as a screen reader reads the top of the view.
    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(window.textBox2)->textInterface();
    qint64 bestNs = -1;
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        const QString top = text->text(0, 100);
        const qint64 ns = timer.nsecsElapsed();
        if (top.size() != 100)
            return 1;
        bestNs = bestNs < 0 ? ns : qMin(bestNs, ns);
    }
    std::printf("accessible_read_us %.1f us\n", double(bestNs) / 1e3);
    std::fprintf(stderr,
                 "bench_view: capture %u bytes, %lld lines, first MiB %.4f s, last %.4f s\n",
                 Form1::StelleInEmpfangsDatenPuffer, static_cast<long long>(fed / 40),
                 perMiB.front(), perMiB.back());
    return 0;
}
