// Feeds 40-byte lines to the line assembler of a real window in 4-byte records, stamps on
// ("1 Sek."), view included, until the capture holds 4.5 MiB, and reports the speed and how the
// cost of a MiB grows as the capture and the view fill.
//
// Prints: assembler_mib_s <MiB/s>, view_growth_ratio <last MiB / first MiB> and
// accessible_read_us <a read of the view's first 100 characters by assistive technology, in
// microseconds, once the capture is full>.
#include "app/Form1.h"
#include "capture/ReceiveView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

using Tervane::Form1;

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
