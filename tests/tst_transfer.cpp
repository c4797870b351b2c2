// Break and file sends through the window, against a pseudo-terminal playing the device.
// A pseudo-terminal takes a break without a trace on its master side: what is seen is that the
// port takes it, stays open and goes on sending and receiving, and how the window shows it.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

} // namespace

class TransferTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void breakWhileOpen();
    void breakRefused();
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

QTEST_MAIN(TransferTest)
#include "tst_transfer.moc"
