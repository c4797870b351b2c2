/*
 * Drives the window's 100 ms tick handler by hand and checks what depends on it: the clock label,
 * the five static stamp counters of Form1 and the stamps in front of captured lines. Each test row
 * gets its own window with a stopped timer, calls the handler a given number of times and compares
 * the result. The clock and the stamps count the same ticks but restart separately: TimerClr
 * restarts the clock, while the first record into an empty capture restarts the stamps.
 */
#include "app/Form1.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// The five stamp counters in the order tenths, tenths in second, seconds, seconds in minute,
// minutes.
QList<int> counters()
{
    // Widened to int so that the result compares directly with the expected lists of the data
    // rows.
    return {Form1::StempelNullKomma1Sek, Form1::ZeitZaehlerStempel1, Form1::Stempel1Sek,
            Form1::ZeitZaehlerStempel2, Form1::Stempel1Min};
}

// Takes the values in the order counters() returns them and needs all five. The counters are 16
// bits wide, so 65535 is the highest start value that survives the cast.
void setCounters(const QList<int> &values)
{
    Form1::StempelNullKomma1Sek = quint16(values[0]);
    Form1::ZeitZaehlerStempel1 = quint16(values[1]);
    Form1::Stempel1Sek = quint16(values[2]);
    Form1::ZeitZaehlerStempel2 = quint16(values[3]);
    Form1::Stempel1Min = quint16(values[4]);
}

} // namespace

class TickTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row too, so ticks from one row never show on the next
    // row's label.
    void init()
    {
        window = makeWindow();
        // Ticks come only from the test, so every count is exact.
        window->timer1->stop();
    }
    void cleanup() { window.reset(); }

    void timerRunsFromCreation();
    void clock_data();
    void clock();
    void stampCounters_data();
    void stampCounters();
    void lineStamps_data();
    void lineStamps();
    void countersRestartAfterClearBuffer();

private:
    // Calls the handler directly, so no real time has to pass: 65536 ticks would otherwise take
    // almost two hours.
    void tick(int n)
    {
        for (int i = 0; i < n; ++i)
            window->timer1_Tick();
    }

    std::unique_ptr<Form1> window;
};

void TickTest::timerRunsFromCreation()
{
    // A window of its own, because init() has already stopped the timer of the shared one.
    Form1 fresh;
    QVERIFY(fresh.timer1->isActive());
    QCOMPARE(fresh.timer1->interval(), 100);
    QCOMPARE(fresh.timer1->timerType(), Qt::PreciseTimer);
    QCOMPARE(fresh.Time->text(), QStringLiteral("0:0"));
}

void TickTest::clock_data()
{
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<int>("ticksAfter");
    QTest::addColumn<QString>("label");

    QTest::newRow("no tick yet") << 0 << false << 0 << "0:0";
    QTest::newRow("9 ticks") << 9 << false << 0 << "0:0";
    QTest::newRow("10 ticks") << 10 << false << 0 << "0:1";
    QTest::newRow("99 ticks") << 99 << false << 0 << "0:9";
    QTest::newRow("599 ticks") << 599 << false << 0 << "0:59";
    QTest::newRow("600 ticks") << 600 << false << 0 << "1:0";
    // 1250 ticks are 125 seconds, so 2 minutes and 5 seconds; the seconds get no leading zero.
    QTest::newRow("1250 ticks") << 1250 << false << 0 << "2:5";
    QTest::newRow("7500 ticks") << 7500 << false << 0 << "12:30";
    // Minutes run on past 59, as the label has no hours.
    QTest::newRow("75000 ticks") << 75000 << false << 0 << "125:0";
    QTest::newRow("Clear: then one tick") << 605 << true << 1 << "0:0";
    // Without the clear, the 27 ticks in all would show 0:2.
    QTest::newRow("Clear: mid-second then ten ticks") << 17 << true << 10 << "0:1";
}

void TickTest::clock()
{
    QFETCH(int, ticksBefore);
    QFETCH(bool, clear);
    QFETCH(int, ticksAfter);
    QFETCH(QString, label);

    tick(ticksBefore);
    if (clear) {
        const QString shown = window->Time->text();
        window->TimerClr->click();
        // The label keeps its text until the next tick rewrites it.
        QCOMPARE(window->Time->text(), shown);
    }
    tick(ticksAfter);
    QCOMPARE(window->Time->text(), label);
}

void TickTest::stampCounters_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("expected");

    const QList<int> zero{0, 0, 0, 0, 0};
    QTest::newRow("9 ticks") << zero << 9 << QList<int>{9, 9, 0, 0, 0};
    QTest::newRow("10 ticks") << zero << 10 << QList<int>{10, 0, 1, 1, 0};
    QTest::newRow("25 ticks") << zero << 25 << QList<int>{25, 5, 2, 2, 0};
    QTest::newRow("599 ticks") << zero << 599 << QList<int>{599, 9, 59, 59, 0};
    QTest::newRow("600 ticks") << zero << 600 << QList<int>{600, 0, 60, 0, 1};
    // 65536 ticks are 6553 full seconds and 6 tenths, and 6553 seconds are 109 minutes and 13
    // seconds. Only the running tenths have wrapped to 0.
    QTest::newRow("tenths wrap after 65536 ticks")
        << zero << 65536 << QList<int>{0, 6, 6553, 13, 109};
    // A wrap of the running tenths carries nothing over: seconds advance when the tenths in the
    // second reach ten, and here they only go from 3 to 4.
    QTest::newRow("tenths wrap from 65535")
        << QList<int>{65535, 3, 7, 7, 0} << 1 << QList<int>{0, 4, 7, 7, 0};
    QTest::newRow("seconds wrap") << QList<int>{100, 9, 65535, 58, 2} << 1
                                  << QList<int>{101, 0, 0, 59, 2};
    // The tenth tick completes the second, that second completes the minute, and the minutes wrap
    // from 65535 to 0.
    QTest::newRow("minutes wrap") << QList<int>{100, 9, 20, 59, 65535} << 1
                                  << QList<int>{101, 0, 21, 0, 0};
}

void TickTest::stampCounters()
{
    QFETCH(QList<int>, start);
    QFETCH(int, ticks);
    QFETCH(QList<int>, expected);

    setCounters(start);
    tick(ticks);
    QCOMPARE(counters(), expected);
}

void TickTest::lineStamps_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<int>("ticksBetween");
    QTest::addColumn<QByteArray>("capture");
    QTest::addColumn<QString>("clockLabel");

    // The first record finds the capture empty and restarts the stamps, not the clock.
    QTest::newRow("tenths, 25 ticks")
        << "0.1 Sek." << 25 << 25 << QByteArray("0>a\r\n25>b\r\n") << "0:5";
    QTest::newRow("seconds, 25 ticks")
        << "1 Sek." << 25 << 25 << QByteArray("0>a\r\n2>b\r\n") << "0:5";
    QTest::newRow("minutes, 25 ticks")
        << "1 Min." << 25 << 25 << QByteArray("0>a\r\n0>b\r\n") << "0:5";
    QTest::newRow("minutes, 600 ticks")
        << "1 Min." << 3 << 600 << QByteArray("0>a\r\n1>b\r\n") << "1:0";
    // The clock has passed a second; the stamp counts whole seconds from the reset.
    QTest::newRow("seconds follow the reset, not the clock")
        << "1 Sek." << 25 << 5 << QByteArray("0>a\r\n0>b\r\n") << "0:3";
    // Were the 7 tenths before the reset kept, 7 + 15 ticks would give a stamp of 2. The clock
    // does keep them: 52 ticks show 0:5.
    QTest::newRow("partial second before the reset is dropped")
        << "1 Sek." << 37 << 15 << QByteArray("0>a\r\n1>b\r\n") << "0:5";
    QTest::newRow("tenths 65535") << "0.1 Sek." << 0 << 65535 << QByteArray("0>a\r\n65535>b\r\n")
                                  << "109:13";
    // The stamp starts over at 65536 and reads 25, while the clock counts all 65561 ticks, which
    // are 6556 seconds or 109:16.
    QTest::newRow("tenths wrap") << "0.1 Sek." << 0 << 65536 + 25 << QByteArray("0>a\r\n25>b\r\n")
                                 << "109:16";
}

void TickTest::lineStamps()
{
    QFETCH(QString, unit);
    QFETCH(int, ticksBefore);
    QFETCH(int, ticksBetween);
    QFETCH(QByteArray, capture);
    QFETCH(QString, clockLabel);

    switchOn(*window);
    window->StampZeit->setCurrentText(unit);
    // A combo box that is not editable ignores a text it has no entry for, so a mistyped unit
    // would otherwise go on with the old one.
    QCOMPARE(window->StampZeit->currentText(), unit);
    tick(ticksBefore);
    feed(*window, "a\n");
    tick(ticksBetween);
    feed(*window, "b\n");
    QCOMPARE(captured(), capture);
    QCOMPARE(window->Time->text(), clockLabel);
}

void TickTest::countersRestartAfterClearBuffer()
{
    switchOn(*window);
    window->StampZeit->setCurrentText(QStringLiteral("0.1 Sek."));
    tick(40);
    feed(*window, "a\n");
    tick(7);
    // A record that finds the capture non-empty leaves the counters running.
    feed(*window, "b");
    tick(5);
    // The line end for b comes 5 ticks after its text, yet b is expected with stamp 7: the stamp
    // belongs to the start of a line. The c that follows gets 7 + 5 = 12.
    feed(*window, "\nc\n");
    QCOMPARE(captured(), QByteArray("0>a\r\n7>b\r\n12>c\r\n"));

    window->Clearing->click();
    tick(33);
    // Clearing the capture does not touch the counters by itself: 12 + 33 ticks give 45. They
    // restart only with the next record, so d is stamped 0.
    QCOMPARE(Form1::StempelNullKomma1Sek, quint16(45));
    feed(*window, "d\n");
    tick(4);
    feed(*window, "e\n");
    QCOMPARE(captured(), QByteArray("0>d\r\n4>e\r\n"));
}

QTEST_MAIN(TickTest)
#include "tst_tick.moc"
