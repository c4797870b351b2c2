#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

class LineAssemblerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        window = makeWindow();
        switchOn(*window);
    }
    void cleanup() { window.reset(); }

    void layout_data();
    void layout();
    void splitRecordsMatchOneRecord();
    void switchOffDropsAndKeepsButtonsDisabled();
    void switchOffAndOnContinuesLine();
    void stampCountersResetOnEmptyCapture();
    void fullBufferRule();
    void longLineAfterLimitNeverPassesStorage();
    void clearBufferMidLine();
    void noStorageStoresNothing();
    void dateModeStoresItsLatin1Text();
    void halfLineAfterClearKeepsPendingText();

private:
    std::unique_ptr<Form1> window;
};

void LineAssemblerTest::layout_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("cr");
    QTest::addColumn<bool>("lf");
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("capture");
    QTest::addColumn<QString>("view");

    // Stamp value 7 in seconds, as in the worked examples; the capture starts non-empty with "#".
    QTest::newRow("CR LF ending") << "10" << true << true << true << QByteArray("AB\n")
                                  << QByteArray("#7>AB\r\n") << "7>AB\r\n";
    QTest::newRow("no ending ticked stores separator")
        << "10" << false << false << true << QByteArray("AB\n") << QByteArray("#7>AB\n")
        << "7>AB\r\n";
    QTest::newRow("lone separator")
        << "10" << true << true << true << QByteArray("\n") << QByteArray("#7>\r\n") << "7>\r\n";
    QTest::newRow("stamps off") << "10" << true << true << false << QByteArray("A\n")
                                << QByteArray("#A\r\n") << "A\r\n";
    QTest::newRow("only LF") << "10" << false << true << true << QByteArray("A\n")
                             << QByteArray("#7>A\n") << "7>A\r\n";
    QTest::newRow("device CR LF with defaults")
        << "10" << true << true << true << QByteArray("OK\r\n") << QByteArray("#7>OK\r\r\n")
        << "7>OK\r\r\n";
    QTest::newRow("separator 13 with CR") << "13" << true << false << true << QByteArray("A\rB\r")
                                          << QByteArray("#7>A\r7>B\r") << "7>B\r\n7>A\r\n";
    QTest::newRow("separator 0") << "0" << true << true << true << bytes({'x', 0, 'y', 0})
                                 << QByteArray("#7>x\r\n7>y\r\n") << "7>y\r\n7>x\r\n";
    QTest::newRow("separator 0 none ticked")
        << "0" << false << false << false << bytes({'x', 0}) << bytes({'#', 'x', 0}) << "x\r\n";
    QTest::newRow("newest line first")
        << "10" << true << true << true << QByteArray("one\ntwo\nthree\n")
        << QByteArray("#7>one\r\n7>two\r\n7>three\r\n") << "7>three\r\n7>two\r\n7>one\r\n";
    QTest::newRow("unfinished line stays pending")
        << "10" << true << true << true << QByteArray("done\nhal") << QByteArray("#7>done\r\n7>hal")
        << "7>done\r\n";
    QTest::newRow("high bytes stored unchanged, shown as Latin-1")
        << "10" << true << true << false << bytes({0xE4, 0xFF, 0x80, '\n'})
        << bytes({'#', 0xE4, 0xFF, 0x80, '\r', '\n'}) << QString::fromLatin1("\xE4\xFF\x80\r\n");
}

void LineAssemblerTest::layout()
{
    QFETCH(QString, separator);
    QFETCH(bool, cr);
    QFETCH(bool, lf);
    QFETCH(bool, stamps);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, capture);
    QFETCH(QString, view);

    // A capture that is not empty, so the counters are not reset and the stamp reads 7.
    Form1::EmpfangsDatenPuffer[0] = '#';
    Form1::StelleInEmpfangsDatenPuffer = 1;
    Form1::Stempel1Sek = 7;
    window->textBox4->setText(separator);
    window->CR->setChecked(cr);
    window->LF->setChecked(lf);
    window->TimeStamp->setChecked(stamps);

    feed(*window, input);
    QCOMPARE(captured(), capture);
    QCOMPARE(window->textBox2->text(), view);
    QVERIFY(window->Clearing->isEnabled());
    QVERIFY(window->PufferSave->isEnabled());
}

void LineAssemblerTest::splitRecordsMatchOneRecord()
{
    const QByteArray input("first line\nsecond\n\nthird without end");
    QByteArray expectedCapture;
    QString expectedView;
    for (int size : {4, 3, 2, 1}) {
        window = makeWindow();
        switchOn(*window);
        feed(*window, input, size);
        if (size == 4) {
            expectedCapture = captured();
            expectedView = window->textBox2->text();
            QCOMPARE(expectedCapture,
                     QByteArray("0>first line\r\n0>second\r\n0>\r\n0>third without end"));
        } else {
            QCOMPARE(captured(), expectedCapture);
            QCOMPARE(window->textBox2->text(), expectedView);
        }
    }
}

void LineAssemblerTest::switchOffDropsAndKeepsButtonsDisabled()
{
    window->button4_Click();
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive OFF"));
    feed(*window, "dropped\n");
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    QCOMPARE(window->textBox2->text(), QString());
    QVERIFY(!window->Clearing->isEnabled());
    QVERIFY(!window->PufferSave->isEnabled());
}

void LineAssemblerTest::switchOffAndOnContinuesLine()
{
    feed(*window, "hel");
    window->button4_Click();
    feed(*window, "lost");
    window->button4_Click();
    QCOMPARE(window->Recive->text(), QStringLiteral("Recive ON"));
    feed(*window, "lo\n");
    QCOMPARE(captured(), QByteArray("0>hello\r\n"));
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>hello\r\n"));
}

void LineAssemblerTest::stampCountersResetOnEmptyCapture()
{
    // Ticks only when the test gives them.
    window->timer1->stop();
    Form1::Stempel1Sek = 42;
    Form1::StempelNullKomma1Sek = 420;
    Form1::ZeitZaehlerStempel1 = 3;
    feed(*window, "a\n");
    QCOMPARE(captured(), QByteArray("0>a\r\n"));
    // The stamps count from that first byte: nine ticks are not yet a second, the tenth is; in
    // tenths they are nine.
    for (int i = 0; i < 9; ++i)
        window->timer1_Tick();
    feed(*window, "s\n");
    window->StampZeit->setCurrentIndex(1); // "0.1 Sek."
    feed(*window, "t\n");
    window->StampZeit->setCurrentIndex(0); // "1 Sek."
    window->timer1_Tick();
    feed(*window, "u\n");
    QCOMPARE(captured(), QByteArray("0>a\r\n0>s\r\n9>t\r\n1>u\r\n"));

    // Not empty any more: counters run on and the next line carries them.
    Form1::Stempel1Sek = 65535;
    feed(*window, "b\n");
    QVERIFY(captured().endsWith("1>u\r\n65535>b\r\n"));

    // An unknown unit text keeps the last stamp value.
    window->StampZeit->setEditText(QStringLiteral("whatever"));
    Form1::Stempel1Sek = 3;
    feed(*window, "c\n");
    QVERIFY(captured().endsWith("1>u\r\n65535>b\r\n65535>c\r\n"));

    window->StampZeit->setCurrentIndex(1); // "0.1 Sek."
    Form1::StempelNullKomma1Sek = 25;
    feed(*window, "d\n");
    window->StampZeit->setCurrentIndex(2); // "1 Min."
    Form1::Stempel1Min = 4;
    feed(*window, "e\n");
    QVERIFY(captured().endsWith("25>d\r\n4>e\r\n"));
}

void LineAssemblerTest::fullBufferRule()
{
    // Fill to just below the limit with stamps off, then end a line at the limit.
    window->TimeStamp->setChecked(false);
    window->CR->setChecked(false);
    Form1::StelleInEmpfangsDatenPuffer = Form1::FillLimit - 3;
    feed(*window, "ab\n", 3); // ends at exactly the limit: fill was below when the line ended
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::FillLimit);

    // This line ends with the fill at the limit: flag set, rest of the record still processed.
    feed(*window, QByteArray("\nxy"), 3);
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::FillLimit + 3);
    QCOMPARE(captured().right(3), QByteArray("\nxy"));

    // Every later record is refused and the message comes back after "Q:".
    window->button5_Click();
    feed(*window, "more\n");
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::FillLimit + 3);
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));

    window->button4_Click_1();
    QCOMPARE(Form1::PufferIstVoll, quint8(0));
    feed(*window, "again\n");
    QCOMPARE(captured(), QByteArray("again\n"));
}

void LineAssemblerTest::longLineAfterLimitNeverPassesStorage()
{
    window->TimeStamp->setChecked(false);
    Form1::StelleInEmpfangsDatenPuffer = Form1::FillLimit - 1;
    // The line passes the limit with no separator and grows past the 1,000 bytes of headroom.
    const QByteArray longLine(3000, 'L');
    feed(*window, longLine);
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::StorageSize);
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));
    feed(*window, "\n");
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, Form1::StorageSize);
}

void LineAssemblerTest::clearBufferMidLine()
{
    feed(*window, "one\ntw");
    window->textBox3->setText(QStringLiteral("old message"));
    window->button4_Click_1();
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    QCOMPARE(window->textBox2->text(), QString());
    QCOMPARE(window->textBox3->text(), QString());
    QVERIFY(!window->Clearing->isEnabled());
    QVERIFY(!window->PufferSave->isEnabled());
    QCOMPARE(Form1::ReadActive, quint8(1));
    // The next line starts at position 0 with its own stamp; the numeric stamp replaces the
    // half line's pending text.
    feed(*window, "o\n");
    QCOMPARE(captured(), QByteArray("0>o\r\n"));
    QCOMPARE(window->textBox2->text(), QStringLiteral("0>o\r\n"));
}

void LineAssemblerTest::noStorageStoresNothing()
{
    quint8 *storage = Form1::EmpfangsDatenPuffer;
    Form1::EmpfangsDatenPuffer = nullptr;
    feed(*window, "nothing\n");
    Form1::EmpfangsDatenPuffer = storage;
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, 0u);
    QCOMPARE(window->textBox2->text(), QString());
}

void LineAssemblerTest::dateModeStoresItsLatin1Text()
{
    // The date stamp the view shows is the one captured, one byte per character.
    window->StampZeit->setCurrentIndex(3); // "DateTime"
    feed(*window, "x\n");
    const QString line = window->textBox2->text();
    QVERIFY(line.endsWith(QStringLiteral(">x\r\n")));
    const QString stamp = line.left(line.size() - 4);
    QVERIFY(stamp.size() >= 8);
    for (QChar ch : stamp)
        QVERIFY2(ch.unicode() <= 0xFF, qPrintable(stamp));
    QCOMPARE(captured(), stamp.toLatin1() + ">x\r\n");
}

void LineAssemblerTest::halfLineAfterClearKeepsPendingText()
{
    // With stamps off the half line's pending text survives Clear Buffer and is continued.
    window->TimeStamp->setChecked(false);
    feed(*window, "hal");
    window->button4_Click_1();
    feed(*window, "f\n");
    QCOMPARE(captured(), QByteArray("f\r\n"));
    QCOMPARE(window->textBox2->text(), QStringLiteral("half\r\n"));
}

QTEST_MAIN(LineAssemblerTest)
#include "tst_lineassembler.moc"
