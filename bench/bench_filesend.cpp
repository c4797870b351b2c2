// File sends through the real window (offscreen), port open on a pseudo-terminal.
//
// Prints: file_send_mib_s <a 16 MiB file sent as it is, to a device that reads as fast as it
// can: MiB/s from the click to the last byte read>, file_send_cat_mib_s <the same file written
// by `cat file > slave` to the same kind of device, in the same run>, file_send_ratio <the first
// over the second>, ymodem_115200_kib_s <a 64 KiB file by YMODEM to lrzsz's rb, the bytes
// towards it paced at 115200 baud (11,520 bytes a second)>, ymodem_115200_efficiency <that over
// the line's 11.25 KiB/s> and ymodem_unpaced_kib_s <a 4 MiB file by YMODEM to rb, unpaced>.
// The YMODEM figures are left out (with a note on stderr) where rb is not installed.
#include "TtyBench.h"
#include "support/LrzszPeer.h"

#include "app/FileSendDialog.h"
#include "app/Form1.h"
#include "serial/FileSend.h"
#include "serial/SerialPort.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using Tervane::Form1;

namespace {

constexpr qint64 RawBytes = 16 * 1024 * 1024;

// Reads everything the master gets, as fast as it comes, until stopped; the time of the last
// byte.
class Reader {
public:
    explicit Reader(int master)
        : m_thread([this, master] {
              static char buffer[65536];
              while (!m_stop.load()) {
                  pollfd fd{master, POLLIN, 0};
                  if (::poll(&fd, 1, 10) <= 0)
                      continue;
                  const ssize_t n = ::read(master, buffer, sizeof buffer);
                  if (n > 0) {
                      m_received.fetch_add(n);
                      m_lastNs.store(TtyBench::nowNs());
                  }
              }
          })
    {
    }
    ~Reader()
    {
        m_stop.store(true);
        m_thread.join();
    }
    long long received() const { return m_received.load(); }
    long long lastNs() const { return m_lastNs.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_received{0};
    std::atomic<long long> m_lastNs{0};
    std::thread m_thread;
};

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7 + 3);
    for (qint64 at = 0; at < size; at += chunk.size())
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - at));
    return file.flush();
}

// Sends `path` the given way through the window's Send File... and waits for its outcome;
// the time in seconds from the click to the end, or -1.
// The receiver starts (`started`) right after the click, as a user starts it right after
// choosing the file. The rate counts from the receiver's first acknowledgement to the end, so the
// receiver's own start-up (lrzsz takes about a second) is left out: KiB/s, or -1.
double sendThroughWindow(Form1 &window, const QString &path, const QString &way,
                         const std::function<bool()> &started)
{
    window.SendFile->click();
    window.fileSendDialog->setPath(path);
    window.fileSendDialog->setWay(way);
    window.fileSendDialog->sendButton->click();
    if (!started())
        return -1;
    QElapsedTimer shown;
    shown.start();
    long long firstNs = 0;
    qint64 firstDone = 0;
    const bool ended = TtyBench::runUntil(
        [&] {
            const qint64 done = window.fileSend->done();
            if (firstNs == 0 && done > 0) {
                firstNs = TtyBench::nowNs();
                firstDone = done;
            }
            if (qEnvironmentVariableIsSet("BENCH_TRACE") && shown.elapsed() > 1000) {
                shown.restart();
                std::fprintf(stderr, "  %lld of %lld, status \"%s\"\n", done,
                             window.fileSend->total(), qPrintable(window.textBox3->text()));
            }
            return !window.fileSend->isRunning();
        },
        600000);
    const long long endNs = TtyBench::nowNs();
    if (!ended || firstNs == 0 || endNs <= firstNs)
        return -1;
    return double(window.fileSend->total() - firstDone) / 1024.0 / (double(endNs - firstNs) / 1e9);
}

double rawMibS(const QString &path)
{
    TtyBench::Pty pty;
    if (!TtyBench::openRawPty(pty))
        return -1;
    Form1 window;
    if (!TtyBench::openAndReceive(window, QString::fromStdString(pty.name)))
        return -1;
    Reader reader(pty.master);
    const long long start = TtyBench::nowNs();
    window.SendFile->click();
    window.fileSendDialog->setPath(path);
    window.fileSendDialog->setWay(QStringLiteral("As it is"));
    window.fileSendDialog->sendButton->click();
    if (!TtyBench::runUntil([&] { return reader.received() >= RawBytes; }, 120000))
        return -1;
    TtyBench::runUntil([&] { return window.textBox3->text() == u"File sent"; }, 5000);
    std::fprintf(stderr, "file send: status \"%s\"\n", qPrintable(window.textBox3->text()));
    return double(RawBytes) / (1024.0 * 1024.0) / (double(reader.lastNs() - start) / 1e9);
}

double catMibS(const QString &path)
{
    TtyBench::Pty pty;
    if (!TtyBench::openRawPty(pty))
        return -1;
    Reader reader(pty.master);
    const long long start = TtyBench::nowNs();
    QProcess cat;
    cat.setStandardOutputFile(QString::fromStdString(pty.name));
    cat.start(QStringLiteral("cat"), {path});
    if (!cat.waitForFinished(120000))
        return -1;
    if (!TtyBench::runUntil([&] { return reader.received() >= RawBytes; }, 10000))
        return -1;
    return double(RawBytes) / (1024.0 * 1024.0) / (double(reader.lastNs() - start) / 1e9);
}

double ymodemKibS(const QString &path, int bytesPerSecond)
{
    TtyBench::Pty pty;
    if (!TtyBench::openRawPty(pty))
        return -1;
    QTemporaryDir folder;
    Form1 window;
    if (!TtyBench::openAndReceive(window, QString::fromStdString(pty.name)))
        return -1;
    // lrzsz's rb on the master side, fed at the line's pace.
    Tervane::Test::LrzszPeer receiver(pty.master, bytesPerSecond);
    const double kibS = sendThroughWindow(window, path, QStringLiteral("YMODEM"), [&] {
        return receiver.start(QStringLiteral("rb"), {QStringLiteral("-q")}, folder.path());
    });
    const QString status = window.textBox3->text();
    QFile got(folder.filePath(QFileInfo(path).fileName()));
    QFile sent(path);
    const bool same = got.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly) &&
                      got.readAll() == sent.readAll();
    std::fprintf(stderr, "ymodem at %d B/s: status \"%s\", file %s\n", bytesPerSecond,
                 qPrintable(status), same ? "identical" : "DIFFERENT");
    if (kibS <= 0 || status != u"File sent" || !same)
        return -1;
    return kibS;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("raw.bin"));
    if (!writeFile(raw, RawBytes))
        return 1;
    const bool onlyYmodem = qEnvironmentVariableIsSet("BENCH_ONLY_YMODEM");
    const double window = onlyYmodem ? 1 : rawMibS(raw);
    const double cat = onlyYmodem ? 1 : catMibS(raw);
    if (window <= 0 || cat <= 0)
        return 1;
    std::printf("file_send_mib_s %.1f MiB/s\n", window);
    std::printf("file_send_cat_mib_s %.1f MiB/s\n", cat);
    std::printf("file_send_ratio %.3f ratio\n", window / cat);

    if (QStandardPaths::findExecutable(QStringLiteral("rb")).isEmpty()) {
        std::fprintf(stderr, "ymodem: rb (lrzsz) is not installed\n");
        return 0;
    }
    const QString small = folder.filePath(QStringLiteral("small.bin"));
    const QString large = folder.filePath(QStringLiteral("large.bin"));
    if (!writeFile(small, 64 * 1024) || !writeFile(large, 4 * 1024 * 1024))
        return 1;
    const double paced = ymodemKibS(small, 11520);
    const double unpaced = ymodemKibS(large, 0);
    if (paced <= 0 || unpaced <= 0)
        return 1;
    std::printf("ymodem_115200_kib_s %.2f KiB/s\n", paced);
    std::printf("ymodem_115200_efficiency %.3f ratio\n", paced / (11520.0 / 1024.0));
    std::printf("ymodem_unpaced_kib_s %.1f KiB/s\n", unpaced);
    return 0;
}
