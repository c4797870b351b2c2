#include "app/Form1.h"
#include "capture/ReceiveView.h"
#include "serial/SerialPort.h"
#include "serial/platform/Platform.h"
#include "support/Flood.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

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

} // namespace

class SerialTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        window = makeWindow();
        device = std::make_unique<PtyDevice>();
        QVERIFY(device->isValid());
    }
    void cleanup()
    {
        window.reset();
        device.reset();
    }

    void openReceiveSendClose();
    void reopenContinuesHalfLine();
    void tenBytesThenSilence();
    void typedBaudRateNotInList();
    void openSettings_data();
    void openSettings();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void rtsOnPseudoTerminal();
    void deviceDisappears();
    void floodCapturedExactlyOnceInOrder();
    void windowDestroyedDuringFlood();

private:
    void openPort(const QString &baud = QStringLiteral("9600"))
    {
        Test::openPort(*window, device->slavePath(), baud);
    }
    void verifyOpenState(bool open) { Test::verifyOpenState(*window, open); }

    std::unique_ptr<Form1> window;
    std::unique_ptr<PtyDevice> device;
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
    QCOMPARE(window->textBox1->toPlainText(), QString());
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(1), QByteArray("\n"));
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
    QTest::qWait(50);
    QCOMPARE(captured(), QByteArray("0123456789"));
    QCOMPARE(Form1::PortDataReceived::XX.AnzahlByteImPuffer, quint8(2));
}

void SerialTest::typedBaudRateNotInList()
{
    for (const char *baud : {"57600", " 250000 ", "1"}) {
        openPort(QString::fromLatin1(baud));
        QCOMPARE(window->textBox3->text(), QString());
        verifyOpenState(true);
        QTest::mouseClick(window->button9, Qt::LeftButton);
        verifyOpenState(false);
    }
}

// Every port name and baud text a user can type before Open Port, with the status line and
// open state it leaves.
void SerialTest::openSettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("opens");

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
    // A typed name is used as typed, blanks included.
    QTest::newRow("port blanks only") << "   " << ok << "Port not found" << false;
    QTest::newRow("port with blanks around") << " {pty} " << ok << "Port not found" << false;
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
        QTest::qWait(300);
    } else {
        port.setPortName(device->slavePath());
        port.setBaudRate(9600);
        QCOMPARE(port.Open(), SerialPort::NoError);
    }
    openPort();
    QCOMPARE(window->textBox3->text(), refused ? QStringLiteral("Unauthorized Access") : QString());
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
    // Waiting for the device: only Close Port is enabled, the switch keeps its state.
    QCOMPARE(window->progressBar1->value(), 0);
    QVERIFY(window->button9->isEnabled());
    QVERIFY(!window->button8->isEnabled());
    QVERIFY(!window->button3->isEnabled());
    QVERIFY(!window->Recive->isEnabled());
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
    QTest::qWait(50);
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

QTEST_MAIN(SerialTest)
#include "tst_serial.moc"
