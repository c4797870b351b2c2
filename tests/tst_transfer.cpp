// Break and file sends through the window, against a pseudo-terminal playing the device.
// A pseudo-terminal takes a break without a trace on its master side: what is seen is that the
// port takes it, stays open and goes on sending and receiving, and how the window shows it.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/LrzszPeer.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"

#include "app/FileSendDialog.h"
#include "serial/FileSend.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = char(i);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads what the device gets while the window goes on serving its events.
QByteArray readServing(PtyDevice &device, qsizetype count, int timeoutMs = WaitMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        got += device.read(count - got.size(), 5);
    }
    return got;
}

// A receiver from Debian's lrzsz on the master side of a pseudo-terminal of its own, the window
// on the slave. Its standard input and output are a socket whose bytes a thread carries to and
// from the master: lrzsz sets and restores its terminal with a flush, which on a master would
// throw away the last answer still on its way to the window.
class LrzszReceiver {
public:
    LrzszReceiver()
    {
        PtyDevice::openRaw(m_master, m_slave, m_slavePath);
        m_peer = std::make_unique<LrzszPeer>(m_master);
    }
    ~LrzszReceiver()
    {
        m_peer.reset();
        for (int fd : {m_master, m_slave})
            ::close(fd);
    }
    bool isValid() const { return m_master >= 0 && m_peer->isValid(); }
    QString slavePath() const { return m_slavePath; }

    bool start(const QString &program, const QStringList &arguments, const QString &folder)
    {
        return m_peer->start(program, arguments, folder);
    }
    // Bytes that reach the window after everything the receiver sent.
    bool writeAfter(const QByteArray &bytes) { return m_peer->writeAsReceiver(bytes); }
    // Waits, serving the window meanwhile, until the receiver has ended; its exit code.
    int finish()
    {
        const QProcess &process = m_peer->process();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, WaitMs * 3))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::unique_ptr<LrzszPeer> m_peer;
};

} // namespace

class TransferTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void breakWhileOpen();
    void breakRefused();
    void sendAsItIs_data();
    void sendAsItIs();
    void protocolToLrzsz_data();
    void protocolToLrzsz();
    void lastAnswersTaken_data();
    void lastAnswersTaken();
    void failureTextShown_data();
    void failureTextShown();
    void receiverNeverAsks();
    void cancelWhileSending();
    void newControlsInFreeSpace();

private:
    // Opens the dialog, picks `path` and `way` and clicks its Send.
    void sendFile(const QString &path, const QString &way);
    QTemporaryDir folder;
};

void TransferTest::init()
{
    start();
    QVERIFY(isValid());
}

void TransferTest::cleanup()
{
    stop();
}

void TransferTest::breakWhileOpen()
{
    QPushButton *breakButton = window->BreakButton;
    QVERIFY(!breakButton->isEnabled());
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    QVERIFY(breakButton->isEnabled());

    window->textBox1->setPlainText(QStringLiteral("before"));
    window->button3_Click();
    QCOMPARE(device->read(7), QByteArray("before\n"));
    QElapsedTimer held;
    held.start();
    QTest::mouseClick(breakButton, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QString());
    // Held for its quarter second: one break at a time.
    QVERIFY(!breakButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(breakButton->isEnabled(), WaitMs);
    QVERIFY2(held.elapsed() >= Form1::BreakMs - 10, qPrintable(QString::number(held.elapsed())));
    // The line goes on both ways, with nothing but the sent text on it.
    QVERIFY(window->serialPort1->IsOpen());
    window->textBox1->setPlainText(QStringLiteral("after"));
    window->button3_Click();
    QCOMPARE(device->readAll(300), QByteArray("after\n"));
    QVERIFY(device->write("seen\n"));
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("seen"), WaitMs);
    QCOMPARE(window->textBox3->text(), QString());

    // Closed, there is no break to send.
    window->button9_Click();
    QVERIFY(!breakButton->isEnabled());
}

void TransferTest::breakRefused()
{
    // A port that refuses says so, with its reason beside the fixed text.
    QVERIFY(openAndReceive(QStringLiteral("9600")));
    window->button9_Click();
    window->BreakButton_Click();
    QCOMPARE(window->textBox3->text(), QStringLiteral("Break not supported"));
    QCOMPARE(statusReason(*window), QStringLiteral("The port is not open"));
    // Lost, the same.
    QVERIFY(openAndReceive(QStringLiteral("9600")));
    device->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!window->serialPort1->IsOpen(), WaitMs);
    QVERIFY(!window->BreakButton->isEnabled());
}

void TransferTest::sendFile(const QString &path, const QString &way)
{
    QVERIFY(window->SendFile->isEnabled());
    QTest::mouseClick(window->SendFile, Qt::LeftButton);
    FileSendDialog *dialog = window->fileSendDialog;
    QVERIFY(dialog && dialog->isVisible());
    dialog->setPath(path);
    dialog->setWay(way);
    QCOMPARE(dialog->way(), way);
    QTest::mouseClick(dialog->sendButton, Qt::LeftButton);
}

void TransferTest::sendAsItIs_data()
{
    QTest::addColumn<QByteArray>("data");
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    QTest::newRow("every byte") << every;
    QTest::newRow("1 MB") << randomBytes(1000 * 1000);
    QTest::newRow("empty") << QByteArray();
}

void TransferTest::sendAsItIs()
{
    QFETCH(QByteArray, data);
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("bytes.bin"));
    QVERIFY(writeFile(path, data));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    // The device answers meanwhile: as it is, answers are lines as ever.
    QVERIFY(device->write("ready\n"));
    sendFile(path, QStringLiteral("As it is"));
    const QByteArray got = readServing(*device, data.size(), 30000);
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), QStringLiteral("File sent"), WaitMs);
    QCOMPARE(device->readAll(100), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("ready"), WaitMs);
    // Sent, the dialog goes; the send box is there again.
    QVERIFY(!window->fileSendDialog->isVisible());
    QCOMPARE(window->fileSendDialog->progressBar->value(), 100);
    QVERIFY(window->button3->isEnabled());
    QVERIFY(window->textBox1->isEnabled());
}

void TransferTest::protocolToLrzsz_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sized");

    // rb takes name and size from block 0; rx writes what it gets, padding and all.
    QTest::newRow("YMODEM") << "YMODEM"
                            << "rb" << QStringList{"-q"} << 70000 << true;
    QTest::newRow("YMODEM small") << "YMODEM"
                                  << "rb" << QStringList{"-q"} << 300 << true;
    QTest::newRow("XMODEM checksum") << "XMODEM"
                                     << "rx" << QStringList{"-q", "got.bin"} << 5000 << false;
    QTest::newRow("XMODEM CRC") << "XMODEM"
                                << "rx" << QStringList{"-q", "-c", "got.bin"} << 5000 << false;
    QTest::newRow("XMODEM-1K") << "XMODEM-1K"
                               << "rx" << QStringList{"-q", "-c", "got.bin"} << 20000 << false;
}

void TransferTest::protocolToLrzsz()
{
    QFETCH(QString, way);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, size);
    QFETCH(bool, sized);

    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("lrzsz is not installed");
    QTemporaryDir sent;
    QTemporaryDir received;
    const QByteArray data = randomBytes(size);
    const QString path = sent.filePath(QStringLiteral("image.bin"));
    QVERIFY(writeFile(path, data));
    LrzszReceiver receiver;
    QVERIFY(receiver.isValid());
    openPort(*window, receiver.slavePath(), QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*window);
    switchOn(*window);
    const quint32 capturedBefore = Form1::StelleInEmpfangsDatenPuffer;
    QVERIFY(receiver.start(program, arguments, received.path()));
    sendFile(path, way);
    QCOMPARE(window->textBox3->text(), QString());
    QVERIFY(!window->button3->isEnabled());
    QCOMPARE(receiver.finish(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), QStringLiteral("File sent"), WaitMs);
    const QByteArray got = readFile(
        received.filePath(sized ? QStringLiteral("image.bin") : QStringLiteral("got.bin")));
    if (sized) {
        QCOMPARE(got.size(), data.size());
    } else {
        // XMODEM knows no size: the last block is filled up with SUB.
        QCOMPARE(got.mid(data.size()), QByteArray(got.size() - data.size(), 0x1A));
    }
    QVERIFY(got.left(data.size()) == data);
    // The receiver's answers were the protocol's, its last ones too: nothing of them was
    // captured or shown, and what the device says next is.
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, capturedBefore);
    QCOMPARE(window->fileSendDialog->progressBar->value(), 100);
    QVERIFY(window->button3->isEnabled());
    QVERIFY(receiver.writeAfter("=> ready\n"));
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("=> ready"), WaitMs);
    const HexRows &rows = window->hexView->rows();
    QCOMPARE(rows.bytes(rows.firstByte(), rows.endByte()), QByteArray("=> ready\n"));
    QVERIFY(!captured().contains('\x06'));
}

void TransferTest::lastAnswersTaken_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("eotTwice");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QByteArray>("text");

    const QByteArray prompt("=> ready\n");
    // A receiver slow to answer EOT (it writes the file to flash) gets it again and answers
    // both.
    QTest::newRow("XMODEM-1K, EOT sent again")
        << "XMODEM-1K" << true << QByteArray("\x06\x06") << prompt;
    QTest::newRow("XMODEM, a C for more and a cancel") << "XMODEM" << false
                                                       << QByteArray("\x06"
                                                                     "CC\x18\x18")
                                                       << prompt;
    // The device's text may start with the letter a receiver asks with: it is not an answer.
    QTest::newRow("XMODEM-1K, then a line that starts with C")
        << "XMODEM-1K" << false << QByteArray("\x06")
        << QByteArray("CRC32 for 40200000 ... 402003e7 ==> 6f7d1c2b\n");
    QTest::newRow("XMODEM, a C, then a line that starts with C") << "XMODEM" << false
                                                                 << QByteArray("\x06"
                                                                               "C")
                                                                 << QByteArray("Cc\n");
}

void TransferTest::lastAnswersTaken()
{
    QFETCH(QString, way);
    QFETCH(bool, eotTwice);
    QFETCH(QByteArray, answers);
    QFETCH(QByteArray, text);
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("block.bin"));
    QVERIFY(writeFile(path, randomBytes(1000)));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    QTest::mouseClick(window->SendFile, Qt::LeftButton);
    window->fileSend->protocol().setTimeouts(5000, 300);
    sendFile(path, way);
    // The device asks for CRC, takes the one block and then EOT.
    const int block = way == u"XMODEM-1K" ? 1029 : 133;
    const int blocks = way == u"XMODEM-1K" ? 1 : 8;
    QVERIFY(device->write("C"));
    for (int i = 0; i < blocks; ++i) {
        QCOMPARE(readServing(*device, block).size(), block);
        QVERIFY(device->write("\x06"));
    }
    QCOMPARE(readServing(*device, 1), QByteArray("\x04"));
    if (eotTwice)
        QCOMPARE(readServing(*device, 1), QByteArray("\x04"));
    QVERIFY(device->write(answers + text));
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), QStringLiteral("File sent"), WaitMs);
    // The protocol's last answers are gone; what the device says after them is shown whole.
    const QByteArray line = text.chopped(1);
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains(line), WaitMs);
    const HexRows &rows = window->hexView->rows();
    QCOMPARE(rows.bytes(rows.firstByte(), rows.endByte()), text);
    QVERIFY(window->textBox2->text().contains(QString::fromLatin1(line)));
    QVERIFY(!captured().contains('\x06'));
    QVERIFY(!captured().contains('\x18'));
}

void TransferTest::failureTextShown_data()
{
    QTest::addColumn<QByteArray>("says");
    QTest::addColumn<bool>("userCancels");
    QTest::addColumn<QString>("status");

    const QByteArray aborted = "\r\n## Binary (ymodem) download aborted\r\n";
    const QByteArray cancel = "\x18\x18\x18";
    QTest::newRow("receiver says why, then cancels")
        << aborted + cancel << false << "File send failed: The receiver cancelled";
    QTest::newRow("receiver cancels, then says why")
        << cancel + "## Binary (ymodem) download aborted\r\n"
        << false << "File send failed: The receiver cancelled";
    QTest::newRow("receiver says why and goes quiet")
        << aborted << false << "File send failed: Timed out waiting for ACK of block 1";
    QTest::newRow("user cancels, receiver says why")
        << aborted << true << "File send failed: Cancelled";
}

void TransferTest::failureTextShown()
{
    QFETCH(QByteArray, says);
    QFETCH(bool, userCancels);
    QFETCH(QString, status);
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("image.bin"));
    QVERIFY(writeFile(path, randomBytes(5000)));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    QTest::mouseClick(window->SendFile, Qt::LeftButton);
    window->fileSend->protocol().setTimeouts(5000, 200);
    window->fileSend->protocol().setMaxTries(2);
    sendFile(path, QStringLiteral("YMODEM"));
    // The device asks, takes block 0 and the first data block.
    QVERIFY(device->write("C"));
    QCOMPARE(readServing(*device, 133).left(3), QByteArray("\x01\x00\xff", 3));
    QVERIFY(device->write("\x06"
                          "C"));
    QCOMPARE(readServing(*device, 1029).left(3), QByteArray("\x02\x01\xfe"));
    if (userCancels) {
        QTest::mouseClick(window->fileSendDialog->cancelButton, Qt::LeftButton);
        QVERIFY(readServing(*device, 8).startsWith("\x18\x18"));
    }
    QVERIFY(device->write(says));
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), status, WaitMs);
    // What the device said about it is shown, the protocol's own bytes are not.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->textBox2->text().contains(QStringLiteral("## Binary (ymodem) download aborted")),
        WaitMs);
    QVERIFY(captured().contains("## Binary (ymodem) download aborted\r"));
    QVERIFY(!captured().contains('\x18'));
    QVERIFY(!captured().contains('\x06'));
    // The line is the device's again.
    QVERIFY(device->write("=> \n"));
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("=> "), WaitMs);
}

void TransferTest::receiverNeverAsks()
{
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("quiet.bin"));
    QVERIFY(writeFile(path, QByteArray(3000, 'q')));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    QTest::mouseClick(window->SendFile, Qt::LeftButton);
    window->fileSend->protocol().setTimeouts(300, 100);
    sendFile(path, QStringLiteral("YMODEM"));
    QVERIFY(window->fileSendDialog->isRunning());
    // The window stays live meanwhile; what the device sends is not a line now.
    QVERIFY(device->write("noise\n"));
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(),
                              QStringLiteral("File send failed: Timed out waiting for the "
                                             "receiver to ask for the file (NAK or C)"),
                              WaitMs);
    // What the device said instead of asking is its own text, shown with the failure.
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("noise"), WaitMs);
    // Failed, the dialog stays for another try, and lines are captured again.
    QVERIFY(window->fileSendDialog->isVisible());
    QVERIFY(!window->fileSendDialog->isRunning());
    QVERIFY(device->write("after\n"));
    QTRY_VERIFY_WITH_TIMEOUT(captured().contains("after"), WaitMs);
    QCOMPARE(device->readAll(100), QByteArray());
}

void TransferTest::cancelWhileSending()
{
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("long.bin"));
    QVERIFY(writeFile(path, randomBytes(50000)));
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    sendFile(path, QStringLiteral("XMODEM"));
    // The receiver asks and takes one block, then the user gives up.
    QVERIFY(device->write("C"));
    QCOMPARE(readServing(*device, 133).size(), 133);
    QVERIFY(device->write("\x06"));
    QCOMPARE(readServing(*device, 133).left(3), QByteArray("\x01\x02\xFD"));
    QTRY_VERIFY_WITH_TIMEOUT(window->fileSendDialog->progressLabel->text().contains(u"%"), WaitMs);
    QTest::mouseClick(window->fileSendDialog->cancelButton, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), QStringLiteral("File send failed: Cancelled"));
    // The receiver is told.
    QVERIFY(readServing(*device, 8).startsWith("\x18\x18"));
    QTRY_VERIFY_WITH_TIMEOUT(window->button3->isEnabled(), WaitMs);

    // Close Port during a send ends it as well.
    sendFile(path, QStringLiteral("As it is"));
    window->button9_Click();
    QCOMPARE(window->textBox3->text(), QStringLiteral("File send failed: The port closed"));
    QVERIFY(!window->fileSendDialog->isRunning());
}

void TransferTest::newControlsInFreeSpace()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (QPushButton *w : {window->BreakButton, window->SendFile}) {
        QVERIFY(window->rect().contains(w->geometry()));
        QVERIFY(!w->accessibleName().isEmpty());
        QVERIFY(!w->toolTip().isEmpty());
        QVERIFY2(w->width() >= w->sizeHint().width() - 8, qPrintable(w->text()));
        for (QWidget *other : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisible() || other->isWindow())
                continue;
            QVERIFY2(!w->geometry().intersects(other->geometry()),
                     qPrintable(w->text() + QStringLiteral(" over ") + other->objectName() +
                                other->metaObject()->className()));
        }
    }
    // Larger, the RECIVE group takes the room and leaves them free.
    window->resize(window->size() + QSize(100, 80));
    QTRY_VERIFY(!window->groupBox2->geometry().intersects(window->SendFile->geometry()));
    QVERIFY(!window->groupBox2->geometry().intersects(window->BreakButton->geometry()));
}

QTEST_MAIN(TransferTest)
#include "tst_transfer.moc"
