// Input a user can get wrong while capturing and saving (separator texts, the decimal numbers
// behind separator and baud rate, a folder as save target), with the status line and window
// state it must leave, and the proof that nothing captured before it is lost. Port names and
// baud texts typed before Open Port are in tst_serial.
#include "app/Form1.h"
#include "common/DecimalNumber.h"
#include "serial/SerialPort.h"
#include "support/PtyDevice.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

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

class BadInputTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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

    std::unique_ptr<QTemporaryDir> folder;
    QByteArray earlier;
};

void BadInputTest::init()
{
    start();
    QVERIFY(isValid());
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
    stop();
    folder.reset();
}

void BadInputTest::separator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("capture");

    // 59 (';') is in force when the row's text is typed, and the device sends "ab", 13, "cd", 59.
    // An invalid text keeps the last valid separator, not the default 10, and still captures.
    const QByteArray withLastValid("0>ab\rcd\r\n");
    const QByteArray withThirteen("0>ab\r\n0>cd;");
    QTest::newRow("empty") << ""
                           << "Separator not valid" << withLastValid;
    QTest::newRow("256") << "256"
                         << "Separator not valid" << withLastValid;
    QTest::newRow("-1") << "-1"
                        << "Separator not valid" << withLastValid;
    QTest::newRow("abc") << "abc"
                         << "Separator not valid" << withLastValid;
    QTest::newRow("+13") << "+13"
                         << "Separator not valid" << withLastValid;
    QTest::newRow("1 3") << "1 3"
                         << "Separator not valid" << withLastValid;
    QTest::newRow("99999999999") << "99999999999"
                                 << "Separator not valid" << withLastValid;
    QTest::newRow("blanks around 13") << " 13 "
                                      << "" << withThirteen;
    QTest::newRow("leading zeros 013") << "013"
                                       << "" << withThirteen;
}

void BadInputTest::separator()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QByteArray, capture);

    openDevice(QStringLiteral("9600"));
    verifyOpenState(true);
    window->button4_Click();
    window->textBox4->setText(QStringLiteral("59"));
    window->textBox4->setText(text);
    QVERIFY(device->write("ab\rcd;"));
    const qsizetype expected = earlier.size() + capture.size();
    QVERIFY(QTest::qWaitFor([&] { return captured().size() >= expected; }, WaitMs));
    QVERIFY(nothingMoreFrom(*device));
    QCOMPARE(captured(), earlier + capture);
    QCOMPARE(window->textBox3->text(), status);
    verifyOpenState(true);
    verifyEarlierCaptureKept();
    QCOMPARE(window->textBox4->text(), text); // the field keeps what the user typed

    // A valid text again: lines end at it and the message does not come back.
    window->textBox4->setText(QStringLiteral("10"));
    window->textBox3->clear();
    QVERIFY(device->write("z\n"));
    QVERIFY(QTest::qWaitFor([&] { return captured().endsWith("z\r\n"); }, WaitMs));
    QCOMPARE(window->textBox3->text(), QString());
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
