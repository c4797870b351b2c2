// Feeds a full capture of 40-byte lines to the line assembler in 4-byte records, stamps on,
// and reports the speed and how the cost per megabyte grows as the view fills.
#include "app/Form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

using Tervane::Form1;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    window.obtainCaptureStorage();
    window.button4_Click();

    const QByteArray line = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz.") + "\n"; // 38 + 1
    constexpr qsizetype total = 5000000;
    constexpr qsizetype mib = 1 << 20;
    Form1::DatenVonSeriell record;
    QElapsedTimer timer;
    std::vector<double> perMiB;
    qint64 lastMark = 0;
    qsizetype fed = 0;
    timer.start();
    while (fed < total) {
        const int pos = int(fed % line.size());
        record.ByteNr0 = quint8(line[pos % line.size()]);
        record.ByteNr1 = quint8(line[(pos + 1) % line.size()]);
        record.ByteNr2 = quint8(line[(pos + 2) % line.size()]);
        record.ByteNr3 = quint8(line[(pos + 3) % line.size()]);
        record.AnzahlByteImPuffer = 4;
        window.AddDataMethod(record);
        fed += 4;
        if (fed % mib == 0) {
            const qint64 now = timer.nsecsElapsed();
            perMiB.push_back(double(now - lastMark) / 1e9);
            lastMark = now;
            QApplication::processEvents();
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("fed %lld bytes (capture %u bytes, %lld lines) in %.3f s: %.2f MB/s\n",
                static_cast<long long>(fed), Form1::StelleInEmpfangsDatenPuffer,
                static_cast<long long>(fed / line.size()), seconds, double(fed) / 1e6 / seconds);
    std::printf("first MiB %.3f s, last MiB %.3f s, ratio %.2f\n", perMiB.front(), perMiB.back(),
                perMiB.back() / perMiB.front());
    return 0;
}
