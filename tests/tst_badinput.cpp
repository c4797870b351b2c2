// Every input a user can get wrong, with the status line and window state it must leave, and
// the proof that nothing captured before it is lost.
#include "app/DecimalNumber.h"
#include "app/Form1.h"
#include "capture/ReceiveView.h"
#include "serial/SerialPort.h"
#include "support/PtyDevice.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openSettings_data();
    void openSettings();
    void separator_data();
    void separator();
    void decimalNumber_data();
    void decimalNumber();
    void saveTargetIsDirectory();

private:
    void verifyOpenState(bool open) { Test::verifyOpenState(*window, open); }
    // What was captured before the bad input: it must survive every row.
    void verifyEarlierCaptureKept()
    {
        QVERIFY(captured().startsWith(earlier));
        QVERIFY(window->textBox2->text().endsWith(QStringLiteral("0>before\r\n")));
    }

    std::unique_ptr<Form1> window;
    std::unique_ptr<PtyDevice> device;
    std::unique_ptr<QTemporaryDir> folder;
    QByteArray earlier;
};

void BadInputTest::init()
{
    window = makeWindow();
    device = std::make_unique<PtyDevice>();
    QVERIFY(device->isValid());
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    switchOn(*window);
    feed(*window, "before\n");
    window->button4_Click(); // off again, as with the port closed
    earlier = captured();
    QCOMPARE(earlier, QByteArray("0>before\r\n"));
}

void BadInputTest::cleanup()
{
    window.reset();
    device.reset();
    folder.reset();
}

void BadInputTest::openSettings_data()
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

void BadInputTest::openSettings()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, status);
    QFETCH(bool, opens);

    const QString file = folder->filePath(QStringLiteral("plain-file"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a tty");
    plain.close();
    port.replace(QStringLiteral("{pty}"), device->slavePath());
    port.replace(QStringLiteral("{dir}"), folder->path());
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
        window->comboBox1->setEditText(device->slavePath());
        window->comboBox2->setEditText(QStringLiteral("9600"));
        QTest::mouseClick(window->button8, Qt::LeftButton);
        verifyOpenState(true);
    }
    // Capturing goes on after what was there.
    window->button4_Click();
    QVERIFY(device->write("after\n"));
    QVERIFY(QTest::qWaitFor([] { return Form1::StelleInEmpfangsDatenPuffer >= 19; }, WaitMs));
    QCOMPARE(captured(), earlier + "0>after\r\n");
}

void BadInputTest::separator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("capture");

    // The device sends "ab", 13, "cd", 10. An invalid text keeps 10 in force and still
    // captures the record.
    const QByteArray withTen("0>ab\rcd\r\n");
    QTest::newRow("empty") << ""
                           << "Separator not valid" << withTen;
    QTest::newRow("256") << "256"
                         << "Separator not valid" << withTen;
    QTest::newRow("-1") << "-1"
                        << "Separator not valid" << withTen;
    QTest::newRow("abc") << "abc"
                         << "Separator not valid" << withTen;
    QTest::newRow("+13") << "+13"
                         << "Separator not valid" << withTen;
    QTest::newRow("1 3") << "1 3"
                         << "Separator not valid" << withTen;
    QTest::newRow("99999999999") << "99999999999"
                                 << "Separator not valid" << withTen;
    QTest::newRow("blanks around 13") << " 13 "
                                      << "" << QByteArray("0>ab\r\n0>cd\n");
    QTest::newRow("leading zeros 013") << "013"
                                       << "" << QByteArray("0>ab\r\n0>cd\n");
}

void BadInputTest::separator()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QByteArray, capture);

    window->comboBox1->setEditText(device->slavePath());
    window->comboBox2->setEditText(QStringLiteral("9600"));
    QTest::mouseClick(window->button8, Qt::LeftButton);
    verifyOpenState(true);
    window->button4_Click();
    window->textBox4->setText(text);
    QVERIFY(device->write("ab\rcd\n"));
    const qsizetype expected = earlier.size() + capture.size();
    QVERIFY(QTest::qWaitFor([&] { return captured().size() >= expected; }, WaitMs));
    QTest::qWait(20);
    QCOMPARE(captured(), earlier + capture);
    QCOMPARE(window->textBox3->text(), status);
    verifyOpenState(true);
    verifyEarlierCaptureKept();
    QCOMPARE(window->textBox4->text(), text); // the field keeps what the user typed
}

void BadInputTest::decimalNumber_data()
{
    // The one reader behind the separator and the baud rate.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("value");
    QTest::newRow("digits") << "9600" << true << quint64(9600);
    QTest::newRow("blanks around") << " \t13 " << true << quint64(13);
    QTest::newRow("leading zeros") << "0010" << true << quint64(10);
    QTest::newRow("zero") << "0" << true << quint64(0);
    QTest::newRow("largest") << "18446744073709551615" << true << quint64(18446744073709551615u);
    QTest::newRow("too many digits") << "18446744073709551616" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("blanks only") << "   " << false << quint64(0);
    QTest::newRow("plus sign") << "+5" << false << quint64(0);
    QTest::newRow("minus sign") << "-5" << false << quint64(0);
    QTest::newRow("blank inside") << "1 3" << false << quint64(0);
    QTest::newRow("hex") << "0x10" << false << quint64(0);
    QTest::newRow("arabic-indic digits") << "\u0661\u0662" << false << quint64(0);
}

void BadInputTest::decimalNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint64, value);
    const std::optional<quint64> read = readDecimal(text);
    QCOMPARE(read.has_value(), valid);
    if (valid)
        QCOMPARE(*read, value);
}

void BadInputTest::saveTargetIsDirectory()
{
    // Choosing the name of a folder and pressing Save opens that folder in the dialog, as file
    // dialogs do; cancelling then saves nothing and reports nothing.
    const QString target = folder->filePath(QStringLiteral("target.txt"));
    QVERIFY(QDir().mkdir(target));
    bool navigated = false;
    bool seen = false;
    QString unexpected;
    QTimer driver;
    int step = 0;
    QDeadlineTimer watchdog(WaitMs);
    connect(&driver, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            // Any other question (such as "create it?") is not expected here: answered No.
            if (auto *other = qobject_cast<QDialog *>(modal)) {
                unexpected = other->windowTitle();
                other->reject();
            }
            return;
        }
        seen = true;
        if (step == 0) {
            dialog->setDirectory(folder->path());
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!name || !box)
                return;
            name->setText(QStringLiteral("target.txt"));
            box->button(QDialogButtonBox::Save)->click();
            step = 1;
        } else if (step == 1 || watchdog.hasExpired()) {
            navigated = QDir(dialog->directory().absolutePath()).canonicalPath() ==
                        QDir(target).canonicalPath();
            dialog->reject();
            step = 2;
        }
    });
    driver.start(50);
    window->button1_Click();
    driver.stop();
    QVERIFY(seen);
    QCOMPARE(unexpected, QString());
    QVERIFY(navigated);
    QCOMPARE(window->textBox3->text(), QString());
    QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(captured(), earlier);
    verifyEarlierCaptureKept();
    QVERIFY(window->PufferSave->isEnabled());
}

QTEST_MAIN(BadInputTest)
#include "tst_badinput.moc"
