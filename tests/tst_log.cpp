// The log file against real files, a FIFO read slowly, /dev/full, pseudo-terminals as devices
// and a process killed while it logs.
#include "app/Form1.h"
#include "app/StatusTexts.h"
#include "capture/LogWriter.h"
#include "serial/platform/Platform.h"
#include "support/DialogScript.h"
#include "support/Flood.h"
#include "support/PluggableDevice.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Upper limit for the polling waits. qWaitFor returns as soon as its condition holds, so a large
// value costs time only when a check is about to fail.
constexpr int WaitMs = 10000;

// A file that cannot be opened reads as empty. Polling loops can therefore call this before the
// log has created its file, but an empty result does not tell a missing file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failed QVERIFY or QCOMPARE in here leaves only this helper: the failure is recorded, yet the
// calling test runs on. Opening with WriteOnly truncates, and the file is closed and flushed when
// f goes out of scope.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(contents), contents.size());
}

// The expected text is taken from the system at run time, so the comparisons do not depend on one
// fixed wording of the error message.
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads a FIFO from a thread of its own: `chunk` bytes every `pauseMs`, as a slow disk takes
// them, until stopped.
class SlowReader {
public:
    // O_NONBLOCK lets the open return although no writer has the FIFO open yet, so a test can have
    // its reader in place before it starts the log. The descriptor is set before the thread
    // starts, because the thread reads it without a lock.
    SlowReader(const QString &path, int chunk, int pauseMs)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        m_thread = std::thread([this, chunk, pauseMs] {
            QByteArray buffer(chunk, 0);
            while (!m_stop) {
                // On a non-blocking FIFO this gives 0 while no writer has it open and -1 while a
                // writer is there but the pipe is empty. Neither ends the loop; the thread pauses
                // and tries again.
                const ssize_t n = ::read(m_fd, buffer.data(), size_t(chunk));
                if (n > 0) {
                    // The lock covers only the append and is released before the pause, so read()
                    // in the test thread does not wait out a pause of seconds.
                    std::lock_guard lock(m_mutex);
                    m_read.append(buffer.constData(), n);
                }
                // The pause is slept in slices of 10 ms that look at m_stop. With a pause of 5000
                // ms the destructor's join would otherwise hold up the test for up to five
                // seconds.
                for (int slept = 0; slept < pauseMs && !m_stop; slept += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SlowReader()
    {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // descriptor closed. Closing first could leave the thread reading a number that the
        // process has already given to another file.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    // When the open failed, the thread still runs and collects nothing, so tests check this first
    // instead of waiting for bytes that cannot come.
    bool isOpen() const { return m_fd >= 0; }
    QByteArray read() const
    {
        // Returns a copy made under the lock, since the thread may be appending at the same
        // moment.
        std::lock_guard lock(m_mutex);
        return m_read;
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_read;
    std::thread m_thread;
};

// `count` lines "line N" from `first` on, each ending in the separator 10.
QByteArray lines(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += "line " + QByteArray::number(i) + '\n';
    return out;
}

// The process that is killed: a window logs to `path` the lines it is fed, one every 5 ms, and
// reports each completed line's number on stdout.
int runKilledChild(const QString &path)
{
    auto window = makeWindow();
    // Without stamps and without CR the log holds exactly the bytes that are fed, so the parent
    // can rebuild the expected file with lines() alone.
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    switchOn(*window);
    if (!window->startLog(path, Form1::LogMode::Replace))
        return 2;
    int next = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // The line is fed before its number is printed, so a number that the parent has read
        // belongs to a line the window already has. The flush is needed because stdout is a pipe
        // here and is buffered in blocks; without it the numbers would arrive late and in bunches.
        feed(*window, lines(next, 1));
        std::printf("%d\n", next++);
        std::fflush(stdout);
    });
    feeder.start(5);
    return QApplication::exec();
}

} // namespace

// Checks the log by comparing the file with captured(), the bytes that the window has stored. Qt
// Test calls init() and cleanup() around each data row, so every row has its own window, already
// receiving, and its own folder. A typical test feeds bytes, starts a log, feeds more, and then
// either polls the file or calls waitForLogs() before reading it, because the writing is done on a
// thread of its own.
class LogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void presentBytesThenEveryNewByte();
    void floodBeyondTheLimit();
    void clearBufferHandsBytesFirst();
    void acrossCloseOpenSwitchAndReconnect();
    void fullCaptureGoesOnWhenLogged();
    void stampsGoOnAcrossTheRestart();
    void appendOrReplace_data();
    void appendOrReplace();
    void tickingTheBoxAsks_data();
    void tickingTheBoxAsks();
    void untickingEndsTheLog();
    void failures_data();
    void failures();
    void slowDisk_data();
    void slowDisk();
    void windowCloseWritesTheRest();
    void windowCloseWithAStuckDisk();
    void readerGoneEndsTheLog();
    void killedWhileLogging();
    void dateTimeMsStamps();
    void trimKeepsNewestLines();
    void lineInProgressBoundedWhileLogging();
    void appendGoesOnWhereTheLogEnded_data();
    void appendGoesOnWhereTheLogEnded();
    void dialogTakesTheNameAsTyped_data();
    void dialogTakesTheNameAsTyped();
    void statusLineAfterTheLog_data();
    void statusLineAfterTheLog();

private:
    // Tests about closing the window reset this themselves; the reset in cleanup() then finds a
    // null pointer and does nothing.
    std::unique_ptr<Form1> window;
    // Owns the folder on disk, which is deleted with all its files when this is reset.
    std::unique_ptr<QTemporaryDir> dir;
    QString logPath;
};

void LogTest::init()
{
    // When a check in here fails, Qt Test skips the test function for that row, so the tests can
    // rely on a receiving window and a usable folder.
    window = makeWindow();
    switchOn(*window);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    logPath = dir->filePath(QStringLiteral("log.txt"));
}

void LogTest::cleanup()
{
    // The window goes first: a log that is still running ends with it, and that should happen
    // while the folder of its file still exists.
    window.reset();
    dir.reset();
}

void LogTest::presentBytesThenEveryNewByte()
{
    // timer1 keeps running in this test, so the stamps are not sure to stay 0. Comparing the file
    // with captured() instead of fixed text keeps the checks valid whatever the stamps read.
    feed(*window, "before\nhalf");
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    QVERIFY(window->LogToFile->isChecked());
    QCOMPARE(window->textBox3->text(), QStringLiteral("Logging to log.txt"));
    QVERIFY(window->LogToFile->toolTip().contains(logPath));
    // The capture's present bytes, the half line included, reach the file without new bytes.
    const QByteArray present = captured();
    QVERIFY(QTest::qWaitFor([&] { return readFile(logPath) == present; }, WaitMs));
    feed(*window, " done\nnext\n");
    const QByteArray all = captured();
    // Shows that the capture did not start again in between. Only then is captured() the whole
    // stream and a fair measure for the whole file.
    QVERIFY(all.startsWith(present));
    QVERIFY(QTest::qWaitFor([&] { return readFile(logPath) == all; }, WaitMs));
    QVERIFY(window->isLogging());
}

void LogTest::floodBeyondTheLimit()
{
    // Well over one capture through a real pseudo-terminal: the file gets every byte, the
    // capture starts again at its limit instead of stopping, and the view stays bounded.
    window->TimeStamp->setChecked(false);
    // With LF alone ticked the separator is stored as it came, so capture and file can be compared
    // with the sent data byte for byte.
    window->CR->setChecked(false);
    window->LF->setChecked(true);
    PtyDevice device;
    QVERIFY(device.isValid());
    openPort(*window, device.slavePath(), QStringLiteral("115200"));
    verifyOpenState(*window, true);
    switchOn(*window);
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));

    const int count = 165000; // 35 bytes a line: 5,775,000 bytes
    const QByteArray data = numberedLines(count);
    QVERIFY(data.size() > qsizetype(Form1::FillLimit));
    {
        Flood flood(device, data);
        // Each line is 35 bytes with its separator; taking the last 35 and dropping one leaves the
        // text of the last line sent. The view has its newest line at index 0, so this text
        // showing there means that the whole flood has been processed.
        const QString last = QString::fromLatin1(data.right(35).chopped(1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return window->textBox2->lineCount() > 0 &&
                       window->textBox2->line(0).toString() == last;
            },
            120000));
    }
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    QVERIFY(window->textBox3->text() != StatusText::BufferFull);
    // The capture started again at least once with the fill at its limit or above, so at most the
    // data beyond the limit can be in it. A capture that had simply stopped when full would hold
    // more than this allows.
    QVERIFY(Form1::StelleInEmpfangsDatenPuffer < quint32(data.size()) - Form1::FillLimit + 1000);
    QVERIFY(data.endsWith(captured()));
    QVERIFY(window->textBox2->lineCount() < count);
    // The view ends its lines in CR LF where the capture has one LF, so one captured byte can
    // become two shown characters, as an empty line does. Hence the factor two on the current
    // fill, on top of one limit's worth of older text.
    QVERIFY(window->textBox2->textLength() <=
            qsizetype(Form1::FillLimit) + 2 * qsizetype(Form1::StelleInEmpfangsDatenPuffer));
    QVERIFY(window->waitForLogs(WaitMs));
    const QByteArray file = readFile(logPath);
    // The sizes are compared first because QCOMPARE prints both numbers, which tells more about
    // lost bytes than the plain comparison of several megabytes below.
    QCOMPARE(file.size(), data.size());
    QVERIFY(file == data);
}

void LogTest::clearBufferHandsBytesFirst()
{
    // With the timer stopped, time passes only through the timer1_Tick() calls of the test, so the
    // stamps can be predicted.
    window->timer1->stop();
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    feed(*window, "one\ntw");
    window->timer1_Tick();
    const QByteArray first = captured();
    // Cleared at once after the bytes came: the log has them all the same.
    window->button4_Click_1();
    QVERIFY(window->isLogging());
    QCOMPARE(window->textBox2->lineCount(), 0);
    // Fifteen ticks are one and a half seconds, so stamps that ran on would read 1. The cleared
    // capture is empty, and its first record sets the counters back, so 0 is expected below.
    for (int i = 0; i < 15; ++i)
        window->timer1_Tick();
    feed(*window, "o\nthree\n");
    // Stamps count again from the first record after the clear, as in the capture.
    QCOMPARE(captured(), QByteArray("0>o\r\n0>three\r\n"));
    const QByteArray second = captured();
    QVERIFY(window->waitForLogs(WaitMs));
    // The half line is cut by the clear and stays cut in the file. It reads "0>one\r\n0>tw"
    // followed directly by "0>o\r\n0>three\r\n", with the new stamp right behind "tw".
    QCOMPARE(readFile(logPath), first + second);
}

void LogTest::acrossCloseOpenSwitchAndReconnect()
{
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    PluggableDevice board;
    QVERIFY(board.isValid());
    QVERIFY(board.plug());
    openPort(*window, board.linkPath(), QStringLiteral("115200"));
    verifyOpenState(*window, true);
    switchOn(*window);
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    QVERIFY(board.device().write("one\n"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "one\n"; }, WaitMs));

    window->button9_Click();
    // Closing the port must not end the log. The second open goes on with the same capture and the
    // same file, which is why "two" is expected behind "one".
    verifyOpenState(*window, false);
    QVERIFY(window->isLogging());
    openPort(*window, board.linkPath(), QStringLiteral("115200"));
    verifyOpenState(*window, true);
    switchOn(*window);
    QVERIFY(board.device().write("two\n"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "one\ntwo\n"; }, WaitMs));

    // Switched off, the device's bytes are dropped: the log has nothing of them either.
    window->button4_Click();
    // The watch is set up before the write. The check that nothing was captured means something
    // only once the window has read the bytes, and switching on again too early could let them in
    // after all.
    ReadWatch dropped(*window, board.device());
    QVERIFY(board.device().write("dropped\n"));
    QVERIFY(dropped.taken());
    QCOMPARE(captured(), QByteArray("one\ntwo\n"));
    window->button4_Click();

    board.unplug();
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    QVERIFY(window->isLogging());
    QVERIFY(board.plug());
    // Nothing here calls openPort() or switchOn() after the device is plugged in again. The window
    // has to find the port and go on receiving by itself for "three" to arrive.
    QVERIFY(QTest::qWaitFor([&] { return window->progressBar1->value() == 100; }, WaitMs));
    QVERIFY(board.device().write("three\n"));
    QVERIFY(QTest::qWaitFor([] { return captured() == "one\ntwo\nthree\n"; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return readFile(logPath) == "one\ntwo\nthree\n"; }, WaitMs));
    QVERIFY(window->LogToFile->isChecked());
}

void LogTest::fullCaptureGoesOnWhenLogged()
{
    window->TimeStamp->setChecked(false);
    // A capture that stopped full: a log takes its bytes, and capturing goes on.
    const QByteArray filler(int(Form1::FillLimit), 'x');
    // The filler brings the fill to the limit, the separator then ends a line there and sets the
    // full flag, and records after that one are refused. How much of "lost" still gets in depends
    // on where the records are split, so the test takes captured() as it stands instead of
    // spelling it out.
    feed(*window, filler + "\nlost\n", 4);
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QCOMPARE(window->textBox3->text(), StatusText::BufferFull);
    const QByteArray before = captured();
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    // Starting the log hands the stored bytes over and empties the capture, which clears the flag.
    // Without that, "after" would be refused like any other record.
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    feed(*window, "after\n");
    QCOMPARE(captured(), QByteArray("after\r\n"));
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(logPath), before + "after\r\n");
}

void LogTest::stampsGoOnAcrossTheRestart()
{
    // The capture that starts again at its limit is the same stream: its stamps go on.
    window->timer1->stop();
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    feed(*window, "a\n");
    // Twenty-five ticks are two and a half seconds, so the seconds stamp reads 2 from here on.
    for (int i = 0; i < 25; ++i)
        window->timer1_Tick();
    // This line ends with the fill past the limit, as "0>a\r\n" and "2>" are already stored ahead
    // of the filler. With a log running that empties the capture instead of setting the full flag.
    feed(*window, QByteArray(int(Form1::FillLimit), 'x') + '\n');
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    feed(*window, "b\n");
    // The capture was empty when "b" came, which would normally set the counters back to 0. A
    // restart at the limit is the exception, so the stamp still reads 2.
    QCOMPARE(captured(), QByteArray("2>b\r\n"));
    QCOMPARE(window->textBox2->line(0), QLatin1String("2>b"));
    QVERIFY(window->waitForLogs(WaitMs));
    const QByteArray file = readFile(logPath);
    // The parts are "0>a\r\n" with 5 bytes, the stamp "2>" with 2, the filler, its CR LF with 2,
    // and "2>b\r\n" with 5.
    QCOMPARE(file.size(), qsizetype(5 + 2 + Form1::FillLimit + 2 + 5));
    QVERIFY(file.startsWith("0>a\r\n2>xxx"));
    QVERIFY(file.endsWith("xxx\r\n2>b\r\n"));
}

void LogTest::appendOrReplace_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("append") << true;
    QTest::newRow("replace") << false;
}

void LogTest::appendOrReplace()
{
    QFETCH(bool, append);
    writeFile(logPath, "old line\n");
    // This is captured before the log starts and still belongs in the file, behind the old line
    // when appending and alone when replacing.
    feed(*window, "new\n");
    QVERIFY(window->startLog(logPath, append ? Form1::LogMode::Append : Form1::LogMode::Replace));
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(logPath), (append ? QByteArray("old line\n") : QByteArray()) + captured());
}

void LogTest::tickingTheBoxAsks_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QByteArray>("before"); // ahead of the capture in the file

    const QStringList name = {QStringLiteral("name log.txt")};
    QTest::newRow("new file") << false << name << true << QByteArray();
    QTest::newRow("append") << true << name + QStringList{QStringLiteral("Append")} << true
                            << QByteArray("old\n");
    QTest::newRow("replace") << true << name + QStringList{QStringLiteral("Replace")} << true
                             << QByteArray();
    // All three answers have to be used up. Cancel at the question about the existing file
    // therefore leaves a dialog open that the last answer dismisses, and the question itself may
    // come only once.
    QTest::newRow("not now, then cancel")
        << true << name + QStringList{QStringLiteral("Cancel"), QStringLiteral("cancel")} << false
        << QByteArray("old\n");
    QTest::newRow("cancelled") << false << QStringList{QStringLiteral("cancel")} << false
                               << QByteArray();
}

void LogTest::tickingTheBoxAsks()
{
    QFETCH(bool, exists);
    QFETCH(QStringList, answers);
    QFETCH(bool, logging);
    QFETCH(QByteArray, before);
    if (exists)
        writeFile(logPath, "old\n");
    feed(*window, "captured\n");
    // The table cannot hold full paths, because Qt Test builds it before init() has made the
    // folder. The five characters of "name " are cut off, and the rest is put into the folder of
    // this row.
    for (QString &a : answers) {
        if (a.startsWith(u"name "))
            a = QStringLiteral("name ") + dir->filePath(a.mid(5));
    }
    DialogScript script(answers);
    QTest::mouseClick(window->LogToFile, Qt::LeftButton, {}, window->LogToFile->rect().center());
    // The box stays unticked until a log runs.
    QVERIFY(!window->LogToFile->isChecked());
    // The click returns before the dialogs are answered, so the script runs inside this wait.
    // Having no answers left is not enough: the last dialog may still be closing, hence the second
    // condition.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return script.remaining().isEmpty() && !QApplication::activeModalWidget(); },
                 WaitMs),
             qPrintable(script.remaining().join(u'\n')));
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u'\n')));
    QCOMPARE(window->LogToFile->isChecked(), logging);
    QCOMPARE(window->isLogging(), logging);
    if (exists)
        QCOMPARE(script.prompts.size(), 1);
    if (!logging) {
        // In the cancelled row no file must have been made; readFile() gives an empty array for a
        // missing one, which matches.
        QCOMPARE(readFile(logPath), exists ? QByteArray("old\n") : QByteArray());
        return;
    }
    QCOMPARE(window->textBox3->text(), QStringLiteral("Logging to log.txt"));
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(logPath), before + captured());
}

void LogTest::untickingEndsTheLog()
{
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    // The log is ended in the middle of a line, so the check covers the bytes of an unfinished
    // line too.
    feed(*window, "kept\nhal");
    QTest::mouseClick(window->LogToFile, Qt::LeftButton, {}, window->LogToFile->rect().center());
    QVERIFY(!window->LogToFile->isChecked());
    QVERIFY(!window->isLogging());
    // Ended: its rest is in the file, and what comes later is not.
    const QByteArray logged = captured();
    QVERIFY(QTest::qWaitFor([&] { return readFile(logPath) == logged; }, WaitMs));
    // With its writer gone, nothing writes the file any more.
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed("log writer"), 0, WaitMs);
    feed(*window, "f\nlater\n");
    QCOMPARE(readFile(logPath), logged);
}

void LogTest::failures_data()
{
    QTest::addColumn<QString>("path"); // relative ones are in the test's folder
    QTest::addColumn<int>("error");

    // /dev/full can be opened, and only writing to it fails. The other rows fail when the file is
    // opened, so the table covers both moments at which a log can go wrong.
    QTest::newRow("disk full") << QStringLiteral("/dev/full") << ENOSPC;
    QTest::newRow("no such folder") << QStringLiteral("gone/log.txt") << ENOENT;
    QTest::newRow("name is a folder") << QStringLiteral("folder") << EISDIR;
    // Root may write any folder whose permissions say no; no one may create files in /sys.
    QTest::newRow("folder cannot be written")
        << (::geteuid() == 0 ? QStringLiteral("/sys/log.txt") : QStringLiteral("locked/log.txt"))
        << EACCES;
}

void LogTest::failures()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(dir->filePath(QStringLiteral("locked")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (!path.startsWith(u'/'))
        path = dir->filePath(path);

    feed(*window, "first\n");
    // The result is left unchecked on purpose of the table: some rows can fail at the open, others
    // only when bytes are written. Either way the status line must end up with the same kind of
    // message.
    window->startLog(path, Form1::LogMode::Replace);
    feed(*window, lines(0, 100));
    const QString expected = StatusText::logFailed(reasonOf(error));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == expected; }, WaitMs));
    QCOMPARE(window->textBox3->toolTip(), reasonOf(error));
    QVERIFY(!window->LogToFile->isChecked());
    QVERIFY(!window->isLogging());
    // Capture and view go on.
    feed(*window, "after\n");
    QVERIFY(captured().endsWith("after\r\n"));
    QVERIFY(window->textBox2->line(0).endsWith(QLatin1String(">after")));
    // The next log starts clean, with the whole capture.
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(logPath), captured());
    QVERIFY(QFile::setPermissions(dir->filePath(QStringLiteral("locked")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
}

void LogTest::slowDisk_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("megabytes"); // fed at most
    QTest::addColumn<QString>("reason");

    // One read in 5 seconds is longer than the 3 seconds after which the log gives up, so the
    // writer counts as stuck.
    QTest::newRow("stuck") << 512 << 5000 << 1
                           << QStringLiteral("nothing could be written for 3 seconds");
    // 4096 bytes every 20 ms are about 200 KB a second at best. Something is written all the time,
    // so the rule of 3 seconds does not apply, and the log has to give up over its growing backlog
    // instead.
    QTest::newRow("too slow") << 4096 << 20 << 40 << QStringLiteral("the disk does not keep up");
}

void LogTest::slowDisk()
{
    QFETCH(int, chunk);
    QFETCH(int, pauseMs);
    QFETCH(int, megabytes);
    QFETCH(QString, reason);
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    const QString fifo = dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader has to exist before the log starts, because a FIFO without one either blocks the
    // open for writing or refuses it.
    SlowReader reader(fifo, chunk, pauseMs);
    QVERIFY(reader.isOpen());
    QVERIFY(window->startLog(fifo, Form1::LogMode::Replace));

    // Lines come faster than the FIFO takes them: the window keeps serving its events, the
    // capture keeps its bytes, and the log gives up with its reason.
    QSignalSpy ticks(window->timer1, &QTimer::timeout);
    const QByteArray block = numberedLines(100);
    const QString expected = StatusText::logFailed(reason);
    QByteArray fed;
    // The shift binds tighter than the comparison, so the bound is megabytes times 1,048,576
    // bytes. It keeps the loop finite if the log does not give up.
    while (window->isLogging() && fed.size() < qsizetype(megabytes) << 20) {
        feed(*window, block);
        fed += block;
        // Feeding alone does not return to the event loop. Without this call timer1 could not fire
        // during the loop, and the window could not notice the failure.
        QCoreApplication::processEvents();
    }
    // In the stuck row the megabyte may be fed well before the 3 seconds are over, so the failure
    // can arrive during this wait.
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == expected; }, WaitMs));
    QVERIFY(ticks.size() > 0);
    QVERIFY(!window->isLogging());
    QVERIFY(!window->LogToFile->isChecked());
    // The FIFO got the stream's first bytes, in order; the capture holds its newest ones.
    QVERIFY(fed.startsWith(reader.read()));
    QVERIFY(fed.indexOf(captured()) >= 0);
    // Once the log has failed, the capture is subject to its limit again and may have stopped
    // full. It then holds a piece from the middle of the stream, so the checks on the newest bytes
    // apply only when the flag is clear.
    if (!Form1::PufferIstVoll) {
        QVERIFY(fed.endsWith(captured()));
        feed(*window, "after\n");
        QVERIFY(captured().endsWith("after\n"));
    }
}

void LogTest::windowCloseWritesTheRest()
{
    // No tick can run between the feed and the end of the window, so the end itself has to see to
    // the rest. The file is then read without any wait.
    window->timer1->stop();
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    feed(*window, "whole\nhalf");
    const QByteArray all = captured();
    window.reset();
    QCOMPARE(readFile(logPath), all);
}

void LogTest::windowCloseWithAStuckDisk()
{
    // A FIFO that nobody reads takes its first bytes, then nothing: closing the window gives up
    // on it, and its reader going away later ends the writer without ending the program.
    window->TimeStamp->setChecked(false);
    const QString fifo = dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY(window->startLog(fifo, Form1::LogMode::Replace));
    // At 35 bytes a line this is 1,050,000 bytes, far more than a pipe holds by default, so the
    // writer is sure to block with data left.
    feed(*window, numberedLines(30000));
    // The window ends (how soon, tst_window checks), its writer stuck in the FIFO.
    window.reset();
    // Only the Linux platform calls name the log's threads; elsewhere the end alone is seen.
    if (!Platform::Portable)
        QVERIFY(threadsNamed("log writer") > 0);
    ::close(reader);
    // Closing the last read end makes the blocked write fail with EPIPE, and the writer thread can
    // finish. By default such a write also raises SIGPIPE, which would end the whole test program,
    // so getting here is part of the check.
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed("log writer"), 0, WaitMs);
    QCOMPARE(threadsNamed("log sync"), 0);
}

void LogTest::readerGoneEndsTheLog()
{
    // What takes the log goes away (a FIFO's reader, as a pulled stick's file): the log fails
    // with the system's reason and the program lives on.
    const QString fifo = dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY(window->startLog(fifo, Form1::LogMode::Replace));
    ::close(reader);
    // The read end is already closed, so these bytes meet a pipe with no reader and the write
    // fails with EPIPE.
    feed(*window, lines(0, 100));
    const QString expected = StatusText::logFailed(reasonOf(EPIPE));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == expected; }, WaitMs));
    QVERIFY(!window->LogToFile->isChecked());
    feed(*window, "after\n");
    QVERIFY(captured().endsWith("after\r\n"));
}

void LogTest::killedWhileLogging()
{
    // The program killed at a random moment: every line completed a second before is in the
    // file, though nothing ended the log.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is this same executable. main() sees the variable and runs the logging window
    // instead of the tests; the rest of the environment is passed on unchanged.
    env.insert(QStringLiteral("TERVANE_LOG_CHILD"), logPath);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    QList<QPair<int, qint64>> reported; // line, when its report came
    QByteArray partial;
    // A new random number is drawn on each pass, so the loop ends somewhere between three and
    // about four seconds. The kill therefore has no fixed relation to the writer's work.
    while (clock.elapsed() < 3000 + QRandomGenerator::global()->bounded(1000)) {
        child.waitForReadyRead(50);
        partial += child.readAllStandardOutput();
        qsizetype nl;
        // A read can end in the middle of a number. Complete lines are taken off the front, and
        // the remainder waits in partial for the next read.
        while ((nl = partial.indexOf('\n')) >= 0) {
            reported.append({partial.left(nl).toInt(), clock.elapsed()});
            partial.remove(0, nl + 1);
        }
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    const qint64 killedAt = clock.elapsed();
    QVERIFY(child.waitForFinished());
    // A child that could not start its log returns 2 and would count as a normal exit. CrashExit
    // shows that it was still running when the signal came.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    int sure = -1;
    for (const auto &[line, when] : reported) {
        // The time is when the report reached the parent, which is after the line was fed. With
        // the kill at 3400 ms, the last report that counts came at 2400 ms or before.
        if (when <= killedAt - 1000)
            sure = line;
    }
    QVERIFY2(sure >= 10, "the child reported too few lines");
    const QByteArray file = readFile(logPath);
    const QByteArray expected = lines(0, sure + 1);
    QVERIFY2(file.startsWith(expected),
             qPrintable(QStringLiteral("%1 bytes in the file, %2 expected at least")
                            .arg(file.size())
                            .arg(expected.size())));
}

void LogTest::dateTimeMsStamps()
{
    window->StampZeit->setCurrentText(QStringLiteral("DateTime ms"));
    QCOMPARE(window->StampZeit->findText(QStringLiteral("DateTime ms")), 4);
    const QDateTime before = QDateTime::currentDateTime();
    feed(*window, "ab\n", 4);
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray capture = captured();
    // The stamp "yyyy-MM-dd HH:mm:ss.zzz" has 23 characters, and ">ab\r\n" adds 5.
    QCOMPARE(capture.size(), 23 + 5);
    QVERIFY(capture.endsWith(">ab\r\n"));
    const QString stamp = QString::fromLatin1(capture.left(23));
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY2(when.isValid(), qPrintable(stamp));
    // The clock was read just before and just after the feed, in the same milliseconds as the
    // stamp, so the stamp has to lie between the two.
    QVERIFY(when >= before && when <= after);
    QCOMPARE(window->textBox2->line(0), stamp + QStringLiteral(">ab"));
    // A line over two records carries the time of its first byte.
    feed(*window, "c", 1);
    QTest::qWait(20);
    feed(*window, "d\n", 4);
    const QByteArray second = captured().mid(capture.size());
    const QDateTime secondWhen = QDateTime::fromString(QString::fromLatin1(second.left(23)),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY(secondWhen.isValid());
    // A stamp taken when the line ended would be almost as late as the present time. At least 20
    // ms of distance shows that it was taken at "c", before the wait.
    QVERIFY(secondWhen.msecsTo(QDateTime::currentDateTime()) >= 20);
}

void LogTest::trimKeepsNewestLines()
{
    ReceiveView view;
    QStringList all;
    for (int i = 0; i < 20000; ++i) {
        // The repeat count runs from 1 to 7, so the lines differ in length and a trim that counted
        // lines instead of characters would show.
        const QString line = QStringLiteral("line %1 ").arg(i).repeated(1 + i % 7);
        view.prependLine(line);
        all.prepend(line);
    }
    const QString whole = view.text();
    // The limits only get smaller, since trimmed lines do not come back. The first equals the
    // present size and must drop nothing; 5 is less than the shortest line needs, so from there on
    // the view is empty.
    for (qsizetype max : {qsizetype(whole.size()), qsizetype(100000), qsizetype(5), qsizetype(0)}) {
        view.trimOldest(max);
        QVERIFY(view.textLength() <= max);
        QCOMPARE(view.text().size(), view.textLength());
        // What stays is the newest lines, whole, and as many as fit.
        QVERIFY(whole.startsWith(view.text()));
        const qsizetype kept = view.lineCount();
        // The next older line with its two characters of CR LF must not have fitted any more. This
        // catches a trim that drops more than it has to.
        if (kept < all.size())
            QVERIFY(view.textLength() + all[kept].size() + 2 > max);
        for (qsizetype i = 0; i < kept; ++i)
            QCOMPARE(view.line(i), all[i]);
    }
    // Lines still come on top after trimming.
    view.prependLine(QStringLiteral("new"));
    QCOMPARE(view.text(), QStringLiteral("new\r\n"));
}

void LogTest::lineInProgressBoundedWhileLogging()
{
    // A device that sends no separator (a binary stream, a wrong separator) while a log runs:
    // the file gets every byte, the line in progress keeps only its newest characters.
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    QByteArray data;
    // The running number makes each block different, so a tail taken from the wrong place or with
    // a gap would not match the data.
    for (int i = 0; data.size() < (qsizetype(12) << 20); ++i)
        data += "block " + QByteArray::number(i) + ';';
    qsizetype longest = 0;
    const qsizetype step = qsizetype(1) << 20;
    for (qsizetype at = 0; at < data.size(); at += step) {
        feed(*window, data.mid(at, step));
        // Measured after every step, because the line grows and is cut back again; its length at
        // the end alone could miss a peak.
        longest = qMax(longest, Form1::AnKontrollBox.size());
    }
    QVERIFY2(longest <= Form1::PendingLimit, qPrintable(QString::number(longest)));
    // What stays is the newest part, as received.
    QVERIFY(Form1::AnKontrollBox.size() >= Form1::PendingKept);
    QCOMPARE(Form1::AnKontrollBox, QString::fromLatin1(data.right(Form1::AnKontrollBox.size())));
    feed(*window, "\nnext\n");
    QCOMPARE(window->textBox2->line(0), QLatin1String("next"));
    // The long line was ended by the first separator and now stands below "next". It shows only
    // the tail that was kept, while the file below has all of it.
    const QString shown = window->textBox2->line(1).toString();
    QVERIFY(shown.size() <= Form1::PendingLimit);
    QVERIFY(data.endsWith(shown.toLatin1()));
    QVERIFY(window->waitForLogs(WaitMs));
    const QByteArray file = readFile(logPath);
    // The 6 bytes are "\nnext\n".
    QCOMPARE(file.size(), data.size() + 6);
    QVERIFY(file == data + "\nnext\n");
}

void LogTest::appendGoesOnWhereTheLogEnded_data()
{
    QTest::addColumn<QString>("between"); // what happens between the two logs
    QTest::addColumn<bool>("append");     // the second log's answer

    QTest::newRow("append") << QString() << true;
    QTest::newRow("append through a link") << QStringLiteral("link") << true;
    QTest::newRow("append after a log of another file") << QStringLiteral("other") << true;
    QTest::newRow("append after Clear Buffer") << QStringLiteral("clear") << true;
    QTest::newRow("append to a file gone meanwhile") << QStringLiteral("gone") << true;
    QTest::newRow("replace") << QString() << false;
}

void LogTest::appendGoesOnWhereTheLogEnded()
{
    QFETCH(QString, between);
    QFETCH(bool, append);
    window->timer1->stop();
    feed(*window, "before\n");
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    feed(*window, "one\nha");
    QTest::mouseClick(window->LogToFile, Qt::LeftButton, {}, window->LogToFile->rect().center());
    QVERIFY(!window->isLogging());
    // Everything the first log had to write, up to the unfinished "ha". It is needed below for the
    // row that empties the capture in between.
    const QByteArray first = captured();
    QString secondPath = logPath;
    // The link leads to the same file under another name, so going on at the right place cannot
    // depend on comparing the paths as text.
    if (between == u"link") {
        secondPath = dir->filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(logPath, secondPath));
    } else if (between == u"other") {
        // The log of the other file ends at a later place in the capture. Appending to the first
        // file must still go on where that file's own log ended.
        QVERIFY(
            window->startLog(dir->filePath(QStringLiteral("other.txt")), Form1::LogMode::Replace));
        feed(*window, "lf\n");
        window->stopLog();
    } else if (between == u"clear") {
        window->button4_Click_1();
    } else if (between == u"gone") {
        // The first log's writer must be done before the file is removed. The second log then
        // meets no file, and the whole capture is expected in the new one although the bytes were
        // written once before.
        QVERIFY(window->waitForLogs(WaitMs));
        QVERIFY(QFile::remove(logPath));
    }
    feed(*window, "lf\ntwo\n");
    QVERIFY(
        window->startLog(secondPath, append ? Form1::LogMode::Append : Form1::LogMode::Replace));
    feed(*window, "three\n");
    QVERIFY(window->waitForLogs(WaitMs));
    // Every captured byte once, in order: what the first log wrote is not written again.
    QByteArray expected = captured();
    // After Clear Buffer the capture holds only the newer bytes, while the file still has the
    // older ones in front.
    if (between == u"clear")
        expected.prepend(first);
    QCOMPARE(readFile(logPath), expected);
}

void LogTest::dialogTakesTheNameAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("present"); // "file" (holding "old\n"), "fifo" or nothing
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("status");

    QTest::newRow("existing file, append")
        << QStringLiteral("existinglog") << QStringLiteral("file")
        << QStringList{QStringLiteral("Append")} << QStringLiteral("Logging to existinglog");
    QTest::newRow("existing file, replace")
        << QStringLiteral("existinglog") << QStringLiteral("file")
        << QStringList{QStringLiteral("Replace")} << QStringLiteral("Logging to existinglog");
    QTest::newRow("new file") << QStringLiteral("newlog") << QString() << QStringList()
                              << QStringLiteral("Logging to newlog");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("fifo") << QStringList()
                          << QStringLiteral("Logging to fifo");
    QTest::newRow("device") << QStringLiteral("/dev/full") << QString() << QStringList()
                            << StatusText::logFailed(reasonOf(ENOSPC));
}

void LogTest::dialogTakesTheNameAsTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, present);
    QFETCH(QStringList, answers);
    QFETCH(QString, status);
    const QString path = name.startsWith(u'/') ? name : dir->filePath(name);
    // This name would exist if the dialog added a suffix to what was typed. It is looked for
    // before and after, so a leftover from elsewhere is not taken for the result of this test.
    const QString renamed = path + QStringLiteral(".txt");
    QVERIFY2(!QFile::exists(renamed), qPrintable(renamed));
    if (present == u"file")
        writeFile(path, "old\n");
    std::unique_ptr<SlowReader> reader;
    if (present == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Reads up to 65536 bytes every 10 ms, fast enough that the log does not fail for a slow
        // reader here.
        reader = std::make_unique<SlowReader>(path, 65536, 10);
        QVERIFY(reader->isOpen());
    }
    feed(*window, "captured\n");

    DialogScript script(QStringList{QStringLiteral("name ") + path} + answers);
    QTest::mouseClick(window->LogToFile, Qt::LeftButton, {}, window->LogToFile->rect().center());
    QVERIFY2(QTest::qWaitFor(
                 [&] { return script.remaining().isEmpty() && !QApplication::activeModalWidget(); },
                 WaitMs),
             qPrintable(script.remaining().join(u'\n')));
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u'\n')));
    // An existing file is asked about, under its own name.
    QCOMPARE(script.prompts.size(), present == u"file" ? 1 : 0);
    // The result is kept before the file is removed, so the check below still fails. The removal
    // matters for the device row, whose stray file would lie outside the temporary folder.
    const bool renamedExists = QFile::exists(renamed);
    if (renamedExists && name.startsWith(u'/'))
        QFile::remove(renamed);
    QVERIFY2(!renamedExists, qPrintable(renamed));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == status; }, WaitMs));
    if (!status.startsWith(u"Logging"))
        return;
    const QByteArray before =
        answers.contains(QStringLiteral("Append")) ? QByteArray("old\n") : QByteArray();
    // What went through a FIFO cannot be read again from its path; the bytes are with the reader.
    if (reader) {
        QVERIFY(QTest::qWaitFor([&] { return reader->read() == captured(); }, WaitMs));
        return;
    }
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(path), before + captured());
}

void LogTest::statusLineAfterTheLog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");

    QTest::newRow("unticked") << QStringLiteral("untick") << StatusText::LogEnded;
    QTest::newRow("unticked, the status line emptied before")
        << QStringLiteral("empty, untick") << QString();
    // The log fails when the capture at its limit hands it its bytes: the capture is full, and
    // the records refused after say nothing over why.
    const QString failed = StatusText::logFailed(reasonOf(ENOSPC));
    QTest::newRow("failed at a line end at the limit") << QStringLiteral("line end") << failed;
    QTest::newRow("failed with the headroom used up inside a line")
        << QStringLiteral("inside a line") << failed;
}

void LogTest::statusLineAfterTheLog()
{
    QFETCH(QString, how);
    QFETCH(QString, status);
    // Without the timer the window does not learn of a failed log by a tick, so the two failure
    // rows reach the moment at which the full capture itself finds the log failed.
    window->timer1->stop();
    window->TimeStamp->setChecked(false);
    feed(*window, "first\n");
    if (how.endsWith(u"untick")) {
        QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
        // Once the status line has been emptied by hand, ending the log must leave it empty
        // instead of announcing the end.
        if (how.startsWith(u"empty"))
            window->button5->click();
        QTest::mouseClick(window->LogToFile, Qt::LeftButton, {},
                          window->LogToFile->rect().center());
        QVERIFY(!window->isLogging());
        QCOMPARE(window->textBox3->text(), status);
        return;
    }
    QVERIFY(window->startLog(QStringLiteral("/dev/full"), Form1::LogMode::Replace));
    // The writer meets the full disk; no tick has told the window yet.
    QVERIFY(QTest::qWaitFor([&] { return !window->logSession().failure().isEmpty(); }, WaitMs));
    QVERIFY(window->isLogging());
    const QByteArray filler(int(Form1::FillLimit), 'x');
    // The first form ends a line with the fill at the limit. The second goes on for 2000 bytes
    // without a separator, which is more than the 1,000 bytes of headroom, so the capture fills up
    // inside the line.
    if (how == u"line end")
        feed(*window, filler + "\nrefused\n");
    else
        feed(*window, filler + QByteArray(2000, 'y') + "\nrefused\n");
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QVERIFY(!window->isLogging());
    QVERIFY(!window->LogToFile->isChecked());
    QCOMPARE(window->textBox3->text(), status);
    // A refused record normally puts the message about the full buffer on the status line. Here
    // the reason of the failed log has to outlast both another refused record and a tick.
    feed(*window, "refused too\n");
    window->timer1_Tick();
    QCOMPARE(window->textBox3->text(), status);
    QCOMPARE(window->textBox3->toolTip(), reasonOf(ENOSPC));
    // Clear Buffer lets capturing go on, as always.
    window->button4_Click_1();
    feed(*window, "after\n");
    QCOMPARE(captured(), QByteArray("after\r\n"));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Asked for after the QApplication exists, because the child needs one for its window as well,
    // and before any test runs, so that a child does not start the tests again.
    const QString child = qEnvironmentVariable("TERVANE_LOG_CHILD");
    if (!child.isEmpty())
        return runKilledChild(child);
    LogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
