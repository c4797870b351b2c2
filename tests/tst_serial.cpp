#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"
#include "support/Flood.h"
#include "support/PtyDevice.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Fails the test instead of hanging CI when a wait never ends.
constexpr int WaitMs = 10000;

bool waitForCapture(qsizetype bytes, int timeoutMs = WaitMs)
{
    return QTest::qWaitFor([&] { return qsizetype(Form1::StelleInEmpfangsDatenPuffer) >= bytes; },
                           timeoutMs);
}

// A long paste: numbered lines of 40 bytes.
QString pasteOf(qsizetype bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text +=
            QStringLiteral("%1 0123456789abcdefghijklmnopqrstu\n").arg(i, 7, 10, QLatin1Char('0'));
    text.truncate(bytes);
    return text;
}

// A device that reads what the window sends slowly, about `bytesPerRead` every 40 ms, on a
// thread of its own.
class SlowReader {
public:
    SlowReader(PtyDevice &device, qsizetype bytesPerRead)
        : m_thread([this, &device, bytesPerRead] {
              while (!m_stop.load()) {
                  const QByteArray got = device.read(bytesPerRead, 20);
                  {
                      const std::lock_guard lock(m_mutex);
                      m_received += got;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(40));
              }
          })
    {
    }
    ~SlowReader() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    QByteArray received()
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};

} // namespace

class SerialTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init()
    {
        start();
        QVERIFY(isValid());
    }
    void cleanup() { stop(); }

    void openReceiveSendClose();
    void reopenContinuesHalfLine();
    void tenBytesThenSilence();
    void typedBaudRateNotInList_data();
    void typedBaudRateNotInList();
    void openSettings_data();
    void openSettings();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void rtsOnPseudoTerminal();
    void deviceDisappears();
    void floodCapturedExactlyOnceInOrder();
    void windowDestroyedDuringFlood();
    void longSendToSlowDevice();
    void sendFails_data();
    void sendFails();
    void closePortStopsSend();

private:
    void openPort(const QString &baud = QStringLiteral("9600")) { openDevice(baud); }
    void verifyOpenState(bool open) { Test::verifyOpenState(*window, open); }
};

void SerialTest::openReceiveSendClose()
{
    openPort();
    QCOMPARE(window->textBox3->text(), QString());
    verifyOpenState(true);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive OFF"));
    QTest::mouseClick(window->Recive, Qt::LeftButton);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive ON"));

    QVERIFY(device->write("OK\n"));
    QVERIFY(waitForCapture(6));
    QCOMPARE(captured(), QByteArray("0>OK\r\n"));
    QVERIFY(device->write("spl"));
    QTest::qWait(20);
    QVERIFY(device->write("it li"));
    QTest::qWait(20);
    QVERIFY(device->write("ne\nlast\n"));
    QVERIFY(waitForCapture(6 + 14 + 8));
    QCOMPARE(captured(), QByteArray("0>OK\r\n0>split line\r\n0>last\r\n"));
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>last\r\n0>split line\r\n0>OK\r\n"));
    QVERIFY(window->PufferSave->isEnabled());

    window->textBox1->setPlainText(QStringLiteral("AT+GMR\nsecond ä"));
    QTest::mouseClick(window->button3, Qt::LeftButton);
    const QByteArray expected = QStringLiteral("AT+GMR\nsecond ä\n").toUtf8();
    QCOMPARE(device->read(expected.size()), expected);
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->toPlainText().isEmpty(); }, WaitMs));
    QVERIFY(window->button3->isEnabled());
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(1), QByteArray("\n"));
    QVERIFY(QTest::qWaitFor([&] { return window->button3->isEnabled(); }, WaitMs));
    // Sent text is neither shown nor captured.
    QCOMPARE(captured(), QByteArray("0>OK\r\n0>split line\r\n0>last\r\n"));

    QTest::mouseClick(window->button9, Qt::LeftButton);
    verifyOpenState(false);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive OFF"));
    QCOMPARE(Form1::ReadActive, quint8(0));
    QCOMPARE(window->textBox3->text(), QString());
}

void SerialTest::reopenContinuesHalfLine()
{
    openPort();
    window->button4_Click();
    QVERIFY(device->write("one\nhal"));
    QVERIFY(waitForCapture(10));
    QTest::mouseClick(window->button9, Qt::LeftButton);

    openPort();
    verifyOpenState(true);
    window->button4_Click();
    QVERIFY(device->write("two\n"));
    QVERIFY(waitForCapture(10 + 7));
    QCOMPARE(captured(), QByteArray("0>one\r\n0>hal0>two\r\n"));
}

void SerialTest::tenBytesThenSilence()
{
    window->textBox4->setText(QStringLiteral("255")); // no line ends: the raw bytes only
    window->TimeStamp->setChecked(false);
    openPort();
    window->button4_Click();
    QVERIFY(device->write("0123456789"));
    QVERIFY(waitForCapture(10));
    QVERIFY(nothingMoreFrom(*device));
    QCOMPARE(captured(), QByteArray("0123456789"));
}

void SerialTest::typedBaudRateNotInList_data()
{
    QTest::addColumn<QString>("baud");
    QTest::newRow("57600") << "57600";
    QTest::newRow("250000 with blanks") << " 250000 ";
    QTest::newRow("1") << "1";
}

void SerialTest::typedBaudRateNotInList()
{
    QFETCH(QString, baud);
    openPort(baud);
    QCOMPARE(window->textBox3->text(), QString());
    verifyOpenState(true);
    QCOMPARE(window->serialPort1->BaudRate(), baud.trimmed().toInt());
    QTest::mouseClick(window->button9, Qt::LeftButton);
    verifyOpenState(false);
}

// Every port name and baud text a user can type before Open Port, with the status line and
// open state it leaves.
void SerialTest::openSettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("opens");
    // Failures the system reports carry its reason; those of the typed text carry none.

    const QString pty = QStringLiteral("{pty}");
    const QString ok = QStringLiteral("9600");
    // Port names.
    QTest::newRow("port empty") << "" << ok << "Please select port setting" << false;
    QTest::newRow("port not existing") << "/dev/ttyNOPE42" << ok << "Port not found" << false;
    QTest::newRow("bare name not existing") << "ttyNOPE42" << ok << "Port not found" << false;
    QTest::newRow("port is a directory") << "{dir}" << ok << "Port open failed" << false;
    QTest::newRow("port is a regular file") << "{file}" << ok << "Port open failed" << false;
    QTest::newRow("port /dev/null") << "/dev/null" << ok << "Port open failed" << false;
    QTest::newRow("port name very long")
        << "/dev/" + QString(5000, QLatin1Char('x')) << ok << "Port not found" << false;
    // A typed name is used as typed, without blanks around it.
    QTest::newRow("port blanks only") << "   " << ok << "Please select port setting" << false;
    QTest::newRow("port with blanks around") << " {pty} " << ok << "" << true;
    QTest::newRow("port with tab and blank") << "\t{pty} " << ok << "" << true;
    // Baud texts.
    QTest::newRow("baud empty") << pty << ""
                                << "Please select port setting" << false;
    QTest::newRow("baud letters") << pty << "fast"
                                  << "Baud rate not valid" << false;
    QTest::newRow("baud 0") << pty << "0"
                            << "Baud rate not valid" << false;
    QTest::newRow("baud -1") << pty << "-1"
                             << "Baud rate not valid" << false;
    QTest::newRow("baud +9600") << pty << "+9600"
                                << "Baud rate not valid" << false;
    QTest::newRow("baud 2147483648") << pty << "2147483648"
                                     << "Baud rate not valid" << false;
    QTest::newRow("baud 99999999999") << pty << "99999999999"
                                      << "Baud rate not valid" << false;
    QTest::newRow("baud blanks only") << pty << "   "
                                      << "Baud rate not valid" << false;
    QTest::newRow("baud 96 00") << pty << "96 00"
                                << "Baud rate not valid" << false;
    QTest::newRow("baud with blanks around") << pty << " 9600 "
                                             << "" << true;
    QTest::newRow("baud with leading zeros") << pty << "0000000009600"
                                             << "" << true;
}

void SerialTest::openSettings()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, status);
    QFETCH(bool, opens);

    // Something captured before the attempt, which no row may touch.
    switchOn(*window);
    feed(*window, "before\n");
    window->button4_Click(); // off again, as with the port closed
    const QByteArray earlier = captured();
    QCOMPARE(earlier, QByteArray("0>before\r\n"));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("plain-file"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a tty");
    plain.close();
    port.replace(QStringLiteral("{pty}"), device->slavePath());
    port.replace(QStringLiteral("{dir}"), folder.path());
    port.replace(QStringLiteral("{file}"), file);

    window->comboBox1->setEditText(port);
    window->comboBox2->setEditText(baud);
    QTest::mouseClick(window->button8, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), status);
    verifyOpenState(opens);
    const bool systemSaid = status == u"Port not found" || status == u"Port open failed";
    QVERIFY2(statusReason(*window).isEmpty() != systemSaid, qPrintable(statusReason(*window)));
    QCOMPARE(captured(), earlier);
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>before\r\n"));
    QCOMPARE(plain.size(), qint64(9)); // a file named as port is not written to

    // A failed open leaves the window usable: the right settings open the port.
    if (!opens) {
        openPort();
        verifyOpenState(true);
    }
    // Capturing goes on after what was there.
    window->button4_Click();
    QVERIFY(device->write("after\n"));
    QVERIFY(waitForCapture(19));
    QCOMPARE(captured(), earlier + "0>after\r\n");
}

// Who holds the port when the window opens it, and whether the window is refused on Linux and
// in the portable build. flock() on the device is Linux's own: the portable build relies on Qt's
// lock file and exclusive open, which a program that only flocks the device does not touch.
void SerialTest::portHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("refusedOnLinux");
    QTest::addColumn<bool>("refusedPortable");
    QTest::newRow("a serial terminal, with flock()") << "flock" << true << false;
    QTest::newRow("a second port object in this process") << "port" << true << true;
}

void SerialTest::portHeldByAnotherProgram()
{
    QFETCH(QString, holder);
    QFETCH(bool, refusedOnLinux);
    QFETCH(bool, refusedPortable);
    const bool refused = Platform::Portable ? refusedPortable : refusedOnLinux;

    QProcess program;
    SerialPort port;
    if (holder == u"flock") {
        program.start(QStringLiteral("flock"),
                      {QStringLiteral("--exclusive"), QStringLiteral("--no-fork"),
                       device->slavePath(), QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(program.waitForStarted());
        // Held once a lock of the test's own is refused.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int fd = ::open(QFile::encodeName(device->slavePath()).constData(),
                                      O_RDWR | O_NOCTTY | O_NONBLOCK);
                const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                if (fd >= 0)
                    ::close(fd);
                return held;
            },
            WaitMs));
    } else {
        port.setPortName(device->slavePath());
        port.setBaudRate(9600);
        QCOMPARE(port.Open(), SerialPort::NoError);
    }
    openPort();
    QCOMPARE(window->textBox3->text(), refused ? QStringLiteral("Unauthorized Access") : QString());
    QCOMPARE(statusReason(*window).isEmpty(), !refused);
    verifyOpenState(!refused);

    // Once it lets go, the port opens.
    if (holder == u"flock") {
        program.kill();
        program.waitForFinished();
    } else {
        port.Close();
    }
    if (refused) {
        window->button5_Click();
        openPort();
        QCOMPARE(window->textBox3->text(), QString());
        verifyOpenState(true);
    }
}

void SerialTest::rtsOnPseudoTerminal()
{
    window->RTS->setChecked(true);
    openPort();
    QCOMPARE(window->textBox3->text(), QStringLiteral("RTS not supported"));
    QVERIFY(!statusReason(*window).isEmpty());
    verifyOpenState(true);
    window->button4_Click();
    QVERIFY(device->write("x\n"));
    QVERIFY(waitForCapture(5));
}

void SerialTest::deviceDisappears()
{
    openPort();
    window->button4_Click();
    QVERIFY(device->write("before\n"));
    QVERIFY(waitForCapture(10));
    device->closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return !window->serialPort1->IsOpen(); }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox3->text() == u"Port lost"; }, WaitMs));
    // With the system's word on what happened.
    QVERIFY(!statusReason(*window).isEmpty());
    // Waiting for the device: only Close Port is enabled, the switch keeps its state.
    verifyWaitingState(*window);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive ON"));
    QTest::mouseClick(window->button9, Qt::LeftButton);
    verifyOpenState(false);
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive OFF"));
    QCOMPARE(captured(), QByteArray("0>before\r\n"));
}

void SerialTest::floodCapturedExactlyOnceInOrder()
{
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    openPort(QStringLiteral("115200"));
    window->button4_Click();
    // About 1.3 MB; fewer where instrumentation makes every hand-over slow.
    const int count = qEnvironmentVariableIsSet("TERVANE_FLOOD_LINES")
                          ? qEnvironmentVariableIntValue("TERVANE_FLOOD_LINES")
                          : 40000;
    const QByteArray sent = numberedLines(count);
    Flood flood(*device, sent);
    // Fails only when the capture stops growing, however slow the machine.
    while (qsizetype(Form1::StelleInEmpfangsDatenPuffer) < sent.size()) {
        const quint32 before = Form1::StelleInEmpfangsDatenPuffer;
        QVERIFY2(
            QTest::qWaitFor([&] { return Form1::StelleInEmpfangsDatenPuffer != before; }, WaitMs),
            "the capture stopped growing");
    }
    flood.stop();
    QVERIFY(nothingMoreFrom(*device));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, quint32(sent.size()));
    QVERIFY(captured() == sent);
    QCOMPARE(window->textBox2->lineCount(), qsizetype(count));
    QCOMPARE(window->textBox2->line(0).left(8), QString::number(count - 1).rightJustified(8, u'0'));
}

void SerialTest::windowDestroyedDuringFlood()
{
    for (int i = 0; i < 5; ++i) {
        openPort();
        window->button4_Click();
        Flood flood(*device, numberedLines(50000));
        QVERIFY(waitForCapture(1000));
        window.reset();
        flood.stop();
        device->readAll(10);
        window = makeWindow();
    }
}

// 200 KB pasted and sent to a device that reads about 100 KB a second: it goes out whole with one
// line feed while the window goes on receiving, Send and the send box wait for it, and the status
// line shows how far it got.
void SerialTest::longSendToSlowDevice()
{
    openPort();
    window->button4_Click();
    window->showStatus(QStringLiteral("earlier message"));
    const QString text = pasteOf(200000);
    window->textBox1->setPlainText(text);
    SlowReader reader(*device, 4000);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QVERIFY(window->serialPort1->Sending());
    QVERIFY(!window->button3->isEnabled());
    QVERIFY(!window->textBox1->isEnabled());
    // A second send is refused while the first goes out.
    QVERIFY(!window->serialPort1->WriteLine(QStringLiteral("other")));

    // Lines from the device reach the capture while the send goes on.
    int sent = 0;
    bool progressShown = false;
    const QRegularExpression progress(QStringLiteral("^Sending: (\\d+) %$"));
    while (window->serialPort1->Sending()) {
        QVERIFY(device->write("rx\n"));
        ++sent;
        QVERIFY(waitForCapture(sent * 5));
        QVERIFY(!window->button3->isEnabled());
        QCOMPARE(window->textBox1->toPlainText(), text);
        const auto match = progress.match(window->textBox3->text());
        if (match.hasMatch()) {
            progressShown = true;
            QVERIFY(match.captured(1).toInt() <= 100);
        } else {
            QCOMPARE(window->textBox3->text(), QStringLiteral("earlier message"));
        }
        QTest::qWait(50);
        QVERIFY2(sent < 400, "the send does not end");
    }
    QVERIFY(sent > 5);
    QVERIFY(progressShown);
    QCOMPARE(window->textBox1->toPlainText(), QString());
    QVERIFY(window->button3->isEnabled());
    QVERIFY(window->textBox1->isEnabled());
    QCOMPARE(window->textBox3->text(), QStringLiteral("earlier message"));
    const QByteArray expected = text.toUtf8() + '\n';
    QVERIFY(QTest::qWaitFor([&] { return reader.received().size() >= expected.size(); }, WaitMs));
    reader.stop();
    QVERIFY(reader.received() == expected);
    QCOMPARE(captured().count(">rx\r\n"), sent);
}

// A send ends as failed only when the device takes nothing for a few seconds or goes away: the
// text stays in the send box and the status line tells how much went out.
void SerialTest::sendFails_data()
{
    QTest::addColumn<bool>("deviceGoes");
    QTest::newRow("device reads nothing") << false;
    QTest::newRow("device goes away") << true;
}

void SerialTest::sendFails()
{
    QFETCH(bool, deviceGoes);
    openPort();
    const QString text = pasteOf(100000);
    window->textBox1->setPlainText(text);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    if (deviceGoes) {
        QVERIFY(QTest::qWaitFor([&] { return window->serialPort1->SendWritten() > 0; }, WaitMs));
        device->closeMaster();
    }
    QVERIFY(QTest::qWaitFor([&] { return !window->serialPort1->Sending(); }, WaitMs));
    const QRegularExpression failed(
        QStringLiteral("^Send failed: (\\d+) of 100001 bytes went out$"));
    const auto match = failed.match(window->textBox3->text());
    QVERIFY2(match.hasMatch(), qPrintable(window->textBox3->text()));
    const qsizetype wentOut = match.captured(1).toLongLong();
    QVERIFY(wentOut > 0 && wentOut < 100001);
    QCOMPARE(window->textBox1->toPlainText(), text);
    if (deviceGoes) {
        // The window waits for the device: only Close Port is enabled.
        verifyWaitingState(*window);
        return;
    }
    verifyOpenState(true);
    // What went out is what the device finds, however slowly the system passes it on; the rest
    // never follows.
    const QByteArray got = device->read(wentOut, WaitMs);
    QCOMPARE(got.size(), wentOut);
    QVERIFY(got == text.toUtf8().left(wentOut));
    QCOMPARE(device->readAll(300), QByteArray());
    // The window sends again.
    window->textBox1->setPlainText(QStringLiteral("again"));
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(6), QByteArray("again\n"));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->toPlainText().isEmpty(); }, WaitMs));
}

// Close Port during a send to a device that reads nothing stops the send at once: no drain wait,
// no failure, the text stays in the send box; after the next open nothing of it follows.
void SerialTest::closePortStopsSend()
{
    openPort();
    const QString text = pasteOf(200000);
    window->textBox1->setPlainText(text);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QVERIFY(
        QTest::qWaitFor([&] { return window->textBox3->text().startsWith(u"Sending: "); }, WaitMs));
    QTest::mouseClick(window->button9, Qt::LeftButton);
    verifyOpenState(false);
    QVERIFY(!window->serialPort1->Sending());
    QCOMPARE(window->textBox3->text(), QString());
    QCOMPARE(window->textBox1->toPlainText(), text);
    const QByteArray got = device->readAll(300);
    QVERIFY(got.size() < text.size());
    QVERIFY(got == text.toUtf8().left(got.size()));

    openPort();
    verifyOpenState(true);
    QCOMPARE(window->textBox1->toPlainText(), text);
    window->textBox1->setPlainText(QStringLiteral("next"));
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->readAll(300), QByteArray("next\n"));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->toPlainText().isEmpty(); }, WaitMs));
}

QTEST_MAIN(SerialTest)
#include "tst_serial.moc"
