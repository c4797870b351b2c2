// End to end: the real window with its port open on a pseudo-terminal and receiving switched on;
// a writer floods 40-byte lines into the master. Prints MiB/s until the capture holds every byte.
#include "app/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Tervane::Form1;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 4718592; // 4.5 MiB
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 1;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    QByteArray data;
    data.reserve(total);
    for (int i = 0; data.size() < total; ++i)
        data += QByteArray::number(i).rightJustified(10, '0') + " 0123456789abcdefghijklmnopqrs\n";
    data.truncate(total);

    Form1 window;
    window.show();
    window.TimeStamp->setChecked(false);
    window.CR->setChecked(false);
    window.comboBox1->setEditText(QString::fromLocal8Bit(name));
    window.comboBox2->setEditText(QStringLiteral("115200"));
    window.button8_Click();
    window.button4_Click();

    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
        }
    });
    while (qsizetype(Form1::StelleInEmpfangsDatenPuffer) < total && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    writer.join();
    const bool same = Form1::StelleInEmpfangsDatenPuffer == quint32(total) &&
                      std::memcmp(Form1::EmpfangsDatenPuffer, data.constData(), size_t(total)) == 0;
    std::printf("tty_mib_s %.2f MiB/s (%s)\n", double(total) / 1048576.0 / seconds,
                same ? "every byte" : "MISMATCH");
    window.button9_Click();
    return same ? 0 : 1;
}
