/*
 * Follows plot data from raw bytes to picture: bytes are cut into lines, a line is parsed into
 * named or placed values, a series files these under curves with times, and the curves are saved
 * as CSV or reduced to columns. Where two routes must agree, both run on the same input and are
 * compared: a feed against a cutter and series driven directly, a curve against the vector it was
 * filled from, reduced columns against a plain loop over the points. A test that uses a feed
 * drains it, then holds its series lock while it reads the series.
 */
#include "plot/PlotFeed.h"
#include "plot/PlotLines.h"
#include "plot/PlotParse.h"
#include "plot/PlotReduce.h"
#include "plot/PlotSeries.h"

#include <QtTest>
#include <bit>
#include <charconv>

using namespace Tervane;

// What the plot takes from one line, the curves it keeps them in and the CSV it saves.
class PlotParseTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots and calls the one with the _data suffix first to build the
    // rows for its partner. The two names must keep matching, and QFETCH must use the column's
    // exact name and type, or the test fails at run time.
    void parsed_data();
    void parsed();
    void numbers_data();
    void numbers();
    void numbersReadAsTheirText_data();
    void numbersReadAsTheirText();
    void valuesKeyedToCurvesAndTimes();
    void headerNamesPlaces();
    void linesCutAtTheSeparator();
    void feedReadsWhatItIsGiven();
    void feedReadsLongRunsOfOneTime_data();
    void feedReadsLongRunsOfOneTime();
    void feedClearTakesTheLineInProgress();
    void oldestDroppedPastTheBound();
    void blocksOfManySeriesComeAndGo();
    void valuesReadBackAsGiven_data();
    void valuesReadBackAsGiven();
    void moreThanSixteenCurves();
    void csvByteForByte();
    void csvCellsReadBackExactly();
    void reducedToColumns_data();
    void reducedToColumns();
};

namespace {

// A parse as text: values as "name=value" or "#place=value", a header as "header:a|b".
QString described(const ParsedLine &line)
{
    // A header is answered first, so values beside one would not show in the text. A line that
    // gives neither header nor values becomes the empty string, which is what the rows expecting
    // "" check.
    if (line.isHeader())
        return QStringLiteral("header:") + line.header.join(u'|');
    QStringList out;
    // An empty name marks a value known only by its place, counted from 1. The shortest text that
    // reads back as the same double keeps 21.5 as "21.5", so rows can be written by hand.
    for (const ParsedLine::Value &v : line.values)
        out << (v.name.isEmpty() ? QStringLiteral("#%1").arg(v.place) : v.name) + u'=' +
                   QString::number(v.value, 'g', QLocale::FloatingPointShortest);
    return out.join(u' ');
}

} // namespace

void PlotParseTest::parsed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QByteArray("42") << "#1=42";
    QTest::newRow("blanks") << QByteArray("1 2  3") << "#1=1 #2=2 #3=3";
    QTest::newRow("csv") << QByteArray("1.2,3.4,5") << "#1=1.2 #2=3.4 #3=5";
    QTest::newRow("semicolons and tabs") << QByteArray("1;2\t3") << "#1=1 #2=2 #3=3";
    // The carriage return of a CR LF line end stays on the line when the cut is at the line feed,
    // so it has to pass as a blank after the 8.
    QTest::newRow("line end kept") << QByteArray("7,8\r") << "#1=7 #2=8";
    QTest::newRow("negative") << QByteArray("-12 -0.5") << "#1=-12 #2=-0.5";
    QTest::newRow("plus and bare point") << QByteArray("+4 .5 5.") << "#1=4 #2=0.5 #3=5";
    QTest::newRow("exponent") << QByteArray("1e-3 2.5E+2") << "#1=0.001 #2=250";
    QTest::newRow("hex alone") << QByteArray("0x1F 0XfF") << "#1=31 #2=255";
    // Hex digits running into a letter spoil the whole word: not even the leading 0 counts as a
    // value, unlike a decimal number with a unit glued on.
    QTest::newRow("hex run into text") << QByteArray("0x1G") << "";
    QTest::newRow("named equals and colon") << QByteArray("temp=21.5 hum:40") << "temp=21.5 hum=40";
    QTest::newRow("named with a blank") << QByteArray("temp: 21.5") << "temp=21.5";
    QTest::newRow("named with blanks around")
        << QByteArray("temp = 21.5, hum : 3") << "temp=21.5 hum=3";
    // Named values take up no place, so the 6 is #2 and not #3. Otherwise a name added in the
    // middle of a line would shift the curves after it.
    QTest::newRow("named and by place") << QByteArray("5 temp=1 6") << "#1=5 temp=1 #2=6";
    QTest::newRow("text around") << QByteArray("Temperature is 21.5 degrees, ok") << "#1=21.5";
    // The bracketed 1234 is no value of its own, so a timestamp of this form makes no curve.
    QTest::newRow("log line") << QByteArray("I (1234) sensor: 17 mV") << "sensor=17";
    QTest::newRow("unit glued") << QByteArray("21.5C 40% 3.3V") << "#1=21.5 #2=40 #3=3.3";
    QTest::newRow("named with unit") << QByteArray("temp=21.5C") << "temp=21.5";
    QTest::newRow("number in a word") << QByteArray("abc21 v1.2 x=abc") << "";
    // A second point or a colon straight after a number rejects all of it. Versions and clock
    // times would otherwise plot their first part, here 1.2 and 12.
    QTest::newRow("number running on") << QByteArray("1.2.3 12:30:00") << "";
    QTest::newRow("no number") << QByteArray("Booting up") << "";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("name of marks") << QByteArray("a.b[1]=3 x/y(2)%#:4") << "a.b[1]=3 x/y(2)%#=4";
    // A mark with no name before it drops its number altogether; it does not fall back to a place.
    QTest::newRow("mark first") << QByteArray("=5 :6") << "";
    // Two marks in one word are ambiguous, so neither x nor y, u nor v gets the number.
    QTest::newRow("two marks") << QByteArray("x:y:3 u=v=4") << "";
    // After "k:" comes another named value, not a number, so k gets nothing and v keeps its own 2.
    QTest::newRow("name after a mark") << QByteArray("k: v=2") << "v=2";
    // The rejected word uses up no place either: 9 is still #1.
    QTest::newRow("name from a digit") << QByteArray("1a=2 9") << "#1=9";
    QTest::newRow("name not ASCII") << QByteArray("°C=21 µs:3") << QString::fromUtf8("°C=21 µs=3");
    QTest::newRow("word then value") << QByteArray("speed 12 rpm") << "#1=12";
    // "a+b" does not pass as a name, yet the 4 stands apart as a word of its own and so counts by
    // place.
    QTest::newRow("word with a mark") << QByteArray("a+b = 4") << "#1=4";
    QTest::newRow("header") << QByteArray("time,temp,hum") << "header:time|temp|hum";
    // Cut at tabs, a header's names may hold blanks, and the carriage return at the end is not
    // part of the last name.
    QTest::newRow("header tabs and blanks")
        << QByteArray("temp C\thum %\r") << "header:temp C|hum %";
    // A header needs at least two names. Were one enough, a status word with a comma after it
    // would rename the first place.
    QTest::newRow("one name is no header") << QByteArray("ready,") << "";
    // One field that is no name, here "-", makes the whole line not a header.
    QTest::newRow("header needs names") << QByteArray("a,-,b") << "";
}

void PlotParseTest::parsed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QCOMPARE(described(parsePlotLine(line)), expected);
}

void PlotParseTest::numbers_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << QByteArray("17") << true << 17.0;
    // An e with no digits after it is not an exponent, so it is left over as a unit and the 5
    // stands.
    QTest::newRow("exponent without digits is a unit") << QByteArray("5e") << true << 5.0;
    // Beyond the range of a double the text is refused, rather than handed on as infinity, which
    // no axis could show.
    QTest::newRow("huge") << QByteArray("1e400") << false << 0.0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0.0;
    QTest::newRow("point alone") << QByteArray(".") << false << 0.0;
    // With no hex digits after it, the x is read like a unit, which leaves the number 0.
    QTest::newRow("hex prefix alone") << QByteArray("0x") << true << 0.0;
    QTest::newRow("nan is text") << QByteArray("nan") << false << 0.0;
}

void PlotParseTest::numbers()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    double got = 0;
    QCOMPARE(parsePlotNumber(field.constData(), int(field.size()), got), isNumber);
    // For a refused field the value column is only a filler, and what is left in got is not looked
    // at.
    if (isNumber)
        QCOMPARE(got, value);
}

void PlotParseTest::numbersReadAsTheirText_data()
{
    QTest::addColumn<QByteArray>("field");
    // The number's own text, as a reading of the whole text would take it.
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("tenth") << QByteArray("0.1") << QByteArray("0.1");
    QTest::newRow("negative zero") << QByteArray("-0.0") << QByteArray("-0.0");
    // std::from_chars takes no leading plus, so the second column leaves it out while the parser
    // has to accept it.
    QTest::newRow("plus") << QByteArray("+2.5") << QByteArray("2.5");
    QTest::newRow("bare point") << QByteArray(".5") << QByteArray(".5");
    QTest::newRow("point last") << QByteArray("17.") << QByteArray("17.");
    QTest::newRow("unit") << QByteArray("-12.75mV") << QByteArray("-12.75");
    QTest::newRow("fifteen digits")
        << QByteArray("123456789012345") << QByteArray("123456789012345");
    QTest::newRow("fifteen decimals")
        << QByteArray("0.000000000000001") << QByteArray("0.000000000000001");
    QTest::newRow("fifteen digits with a point")
        << QByteArray("3.14159265358979") << QByteArray("3.14159265358979");
    // Seventeen characters but one significant digit: leading zeros must not change the result,
    // however the digits are counted.
    QTest::newRow("leading zeros")
        << QByteArray("000000000000000.3") << QByteArray("000000000000000.3");
    // This is 2^53 + 1, which no double can hold. The correctly rounded result is
    // 9007199254740992, so the digits must be rounded once, as the library does.
    QTest::newRow("sixteen digits")
        << QByteArray("9007199254740993") << QByteArray("9007199254740993");
    QTest::newRow("seventeen digits")
        << QByteArray("0.30000000000000004") << QByteArray("0.30000000000000004");
    QTest::newRow("many decimals") << QByteArray("1.00000000000000000000000000001")
                                   << QByteArray("1.00000000000000000000000000001");
    QTest::newRow("exponent") << QByteArray("2.5e-3") << QByteArray("2.5e-3");
    QTest::newRow("exponent and unit") << QByteArray("1E5Hz") << QByteArray("1E5");
}

void PlotParseTest::numbersReadAsTheirText()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, number);
    double expected = 0;
    const auto [end, error] =
        std::from_chars(number.constData(), number.constData() + number.size(), expected);
    // The library must have used up the whole text. Had it stopped early, the expected value would
    // belong to a shorter number and the comparison would mean nothing.
    QVERIFY(error == std::errc() && end == number.constData() + number.size());
    double got = 1;
    QVERIFY(parsePlotNumber(field.constData(), int(field.size()), got));
    // To the last bit, the sign of a zero too.
    QCOMPARE(std::bit_cast<quint64>(got), std::bit_cast<quint64>(expected));
}

void PlotParseTest::valuesKeyedToCurvesAndTimes()
{
    PlotSeries series;
    const auto add = [&](const char *line, qint64 us) {
        return series.addLine(line, int(qstrlen(line)), us);
    };
    QVERIFY(!add("hello", 500));
    // A line without values does not start the run: the origin stays at -1, meaning none yet, and
    // is later set by the line at 1000, not the one at 500.
    QCOMPARE(series.originUs(), qint64(-1));
    QVERIFY(add("t=1 sin=0.5", 1000));
    // The unnamed 7 is the first place in its line, so its curve is named "1" although it is the
    // third curve made.
    QVERIFY(add("t=2 sin=0.25 7", 3000));
    QVERIFY(!add("nothing here", 4000));
    // Only sin gains a point here. Curves grow separately, so the same index in two curves need
    // not mean the same line.
    QVERIFY(add("sin=-1", 5000));
    QCOMPARE(series.curveCount(), 3);
    QCOMPARE(series.curve(0).name(), QStringLiteral("t"));
    QCOMPARE(series.curve(1).name(), QStringLiteral("sin"));
    QCOMPARE(series.curve(2).name(), QStringLiteral("1"));
    QCOMPARE(series.originUs(), qint64(1000));
    QCOMPARE(series.lineCount(), qint64(3));
    // The reference is held over the later calls, which add points to this curve and make no new
    // one.
    const PlotCurve &sin = series.curve(1);
    QCOMPARE(sin.size(), qint64(3));
    QCOMPARE(sin.timeUs(0), qint64(1000));
    QCOMPARE(sin.timeUs(2), qint64(5000));
    QCOMPARE(sin.value(1), 0.25);
    QCOMPARE(sin.value(2), -1.0);
    QCOMPARE(series.curve(2).timeUs(0), qint64(3000));
    // lowerBound gives the index of the first point at or after a time. With points at 1000, 3000
    // and 5000, 3000 finds index 1 and 3001 finds index 2.
    QCOMPARE(sin.lowerBound(3000), qint64(1));
    QCOMPARE(sin.lowerBound(3001), qint64(2));
    // Lines completed by one record share its time: each is kept a microsecond after the one
    // before, never at the same time or earlier.
    QVERIFY(add("sin=2", 5000));
    // Given 4000, which lies before the last kept time of 5001, the point is stored at 5002. Times
    // therefore rise strictly, as a search by time needs.
    QVERIFY(add("sin=3", 4000));
    QCOMPARE(sin.timeUs(3), qint64(5001));
    QCOMPARE(sin.timeUs(4), qint64(5002));
    // A name twice in a line keeps its first value.
    QVERIFY(add("sin=8 sin=9", 9000));
    QCOMPARE(sin.value(5), 8.0);
    QCOMPARE(sin.size(), qint64(6));
    // Hours between values stay exact to the microsecond.
    const qint64 later = 9000 + qint64(5) * 3600 * 1000000 + 7;
    // This time is 18,000,009,007 µs, well past 32 bits, so a time kept as a 32-bit distance from
    // an earlier one would come back wrong.
    QVERIFY(add("sin=4", later));
    QCOMPARE(sin.timeUs(6), later);
    QCOMPARE(sin.value(6), 4.0);
}

void PlotParseTest::headerNamesPlaces()
{
    PlotSeries series;
    const auto add = [&](const char *line, qint64 us) {
        series.addLine(line, int(qstrlen(line)), us);
    };
    add("10,20", 100);
    add("time,temp,hum", 200);
    add("11,21.5,40", 300);
    add("12,22", 400);
    // The named value takes no place, so 13, 23 and 33 go to time, temp and hum, and 43, fourth
    // with only three names known, makes the curve "4".
    add("extra=1,13,23,33,43", 500);
    QStringList names;
    for (int c = 0; c < series.curveCount(); ++c)
        names << series.curve(c).name() + u':' + QString::number(series.curve(c).size());
    // Before the header the places are numbered; after it named, one past its names numbered.
    QCOMPARE(names, QStringList({"1:1", "2:1", "time:3", "temp:3", "hum:2", "extra:1", "4:1"}));
    // hum missed the line "12,22", so its second point comes from the last line: 33.
    QCOMPARE(series.curve(series.curveIndex("hum")).value(1), 33.0);
}

void PlotParseTest::linesCutAtTheSeparator()
{
    QList<QPair<QByteArray, qint64>> lines;
    PlotLines cutter([&](const char *text, int size, qint64 us) {
        // The text comes as a pointer and a size, not as a terminated string, and is copied here
        // to outlast the call.
        lines.append({QByteArray(text, size), us});
    });
    const auto give = [&](const char *bytes, qint64 us, quint8 separator = '\n') {
        cutter.received(reinterpret_cast<const quint8 *>(bytes), int(qstrlen(bytes)), us,
                        separator);
    };
    give("1,2", 10);
    // The line begun at 10 ends here, so it carries 20, the time of the record that brought its
    // separator.
    give("\n3", 20);
    // With the line feed in force the semicolon is plain text, which gives "3;4". The second line
    // feed ends an empty line, and that is handed on too.
    give(";4\n\n", 30);
    // The separator in force for each record: here a semicolon.
    give("5;6", 40, ';');
    QCOMPARE(lines,
             (QList<QPair<QByteArray, qint64>>{{"1,2", 20}, {"3;4", 30}, {"", 30}, {"5", 40}}));
    QCOMPARE(cutter.pending(), QByteArray("6"));
    // Dropping the pending "6" matters to the next line, which would otherwise read "67".
    cutter.clear();
    give("7\n", 50);
    QCOMPARE(lines.last(), qMakePair(QByteArray("7"), qint64(50)));
    // A line that never ends keeps its first bytes only.
    const QByteArray endless(PlotLines::MaxLine * 3, '9');
    cutter.received(reinterpret_cast<const quint8 *>(endless.constData()), int(endless.size()), 60,
                    '\n');
    // The bound holds while no separator has come, so a device that never sends one cannot make
    // the buffer grow without end.
    QCOMPARE(cutter.pending().size(), qsizetype(PlotLines::MaxLine));
    // A long line whole in one record keeps its first bytes just as well.
    cutter.clear();
    const QByteArray whole = QByteArray(PlotLines::MaxLine + 10, '8') + '\n';
    cutter.received(reinterpret_cast<const quint8 *>(whole.constData()), int(whole.size()), 70,
                    '\n');
    // The ten bytes past the bound are thrown away. They must not turn up as the start of the next
    // line, hence the check that nothing is pending.
    QCOMPARE(lines.last(), qMakePair(QByteArray(PlotLines::MaxLine, '8'), qint64(70)));
    QCOMPARE(cutter.pending(), QByteArray());
}

void PlotParseTest::feedReadsWhatItIsGiven()
{
    // What a flood brings: records of four bytes or fewer, many sharing the time of their read,
    // a header, a line longer than a line is kept, a change of separator, and a record larger
    // than a piece handed to the reading thread.
    QByteArray stream;
    for (int i = 0; i < 3000; ++i) {
        // The last number has no name: it goes to curve "1" up to i = 1000 and, once the header
        // names the first place, to "x".
        stream += "a=" + QByteArray::number(i) + " b=" + QByteArray::number(i * 0.125) + ' ' +
                  QByteArray::number(-i) + '\n';
        if (i == 1000)
            stream += "x,y\ny=6" + QByteArray(PlotLines::MaxLine, ' ') + "z=9\n";
    }
    struct Record {
        QByteArray bytes;
        qint64 us;
        quint8 separator;
    };
    std::vector<Record> records;
    qint64 us = 1000;
    // Cutting every four bytes splits names and numbers across records, so a line has to be put
    // together again from many of them.
    for (qsizetype at = 0; at < stream.size(); at += 4) {
        // The time moves once per 64 bytes, so 16 records in a row share it, and lines ending
        // within them must be set apart by a microsecond each.
        if (at % 64 == 0)
            us += 250;
        records.push_back({stream.mid(at, 4), us, '\n'});
    }
    // About 85,000 bytes in one record, cut at semicolons. The stream before it ends in a line
    // feed, so no unfinished line runs into its first "c=".
    QByteArray big;
    for (int i = 0; i < 12000; ++i)
        big += "c=" + QByteArray::number(i) + ';';
    records.push_back({big, us + 1000, ';'});
    records.push_back({"7\n8\n", us + 2000, '\n'});

    // The same records straight into a series, on this thread.
    PlotSeries expected;
    PlotLines cutter(
        [&](const char *text, int size, qint64 timeUs) { expected.addLine(text, size, timeUs); });
    PlotSeries got;
    // The feed fills got, which is declared first and so is destroyed after the feed.
    PlotFeed feed(got);
    for (const Record &r : records) {
        const auto *bytes = reinterpret_cast<const quint8 *>(r.bytes.constData());
        cutter.received(bytes, int(r.bytes.size()), r.us, r.separator);
        feed.received(bytes, int(r.bytes.size()), r.us, r.separator);
    }
    // The bytes are read on another thread, so the feed must be drained before anything is
    // compared. The lock then stays held to the end of the function, over every read of got.
    feed.drain();
    const std::lock_guard lock(feed.seriesLock());
    QCOMPARE(got.lineCount(), expected.lineCount());
    QCOMPARE(got.curveCount(), expected.curveCount());
    for (int c = 0; c < got.curveCount(); ++c) {
        const PlotCurve &g = got.curve(c);
        const PlotCurve &e = expected.curve(c);
        QCOMPARE(g.name(), e.name());
        QCOMPARE(g.size(), e.size());
        for (qint64 i = 0; i < g.size(); ++i) {
            QCOMPARE(g.timeUs(i), e.timeUs(i));
            // QCOMPARE on doubles allows a small relative difference; a plain == does not.
            QVERIFY(g.value(i) == e.value(i));
        }
    }
    QCOMPARE(got.curveIndex("c"), 5);
    QCOMPARE(got.curve(5).size(), qint64(12000));
    // The long line's first bytes only; the places named by the header from then on.
    QCOMPARE(got.curveIndex("y"), 3);
    // The blanks after "y=6" push "z=9" past MaxLine, so z never becomes a curve, and the index of
    // an unknown name is -1.
    QCOMPARE(got.curveIndex("z"), -1);
    QCOMPARE(got.curveIndex("x"), 4);
    // The lines from i = 1001 to 2999 give 1999 points, and the closing "7" and "8" give two more
    // by the same place.
    QCOMPARE(got.curve(4).size(), qint64(1999 + 2));
}

void PlotParseTest::feedReadsLongRunsOfOneTime_data()
{
    // Records of one time in runs longer than the window thread gathers at once, and than a
    // piece handed over; a record of three bytes now and then.
    QTest::addColumn<int>("runBytes");
    // Every how many records one of three bytes comes; 0 means none. Odd sizes shift where the
    // later records cut the text.
    QTest::addColumn<int>("oddEvery");
    QTest::newRow("one run") << 1 << 0;
    QTest::newRow("runs of 5,000 bytes") << 5000 << 0;
    QTest::newRow("runs of 70,000 bytes, odd records") << 70000 << 97;
    QTest::newRow("runs of 4,096 bytes, odd records") << 4096 << 13;
}

void PlotParseTest::feedReadsLongRunsOfOneTime()
{
    QFETCH(int, runBytes);
    QFETCH(int, oddEvery);
    QByteArray stream;
    for (int i = 0; i < 9000; ++i)
        stream += "a=" + QByteArray::number(i) + " b=" + QByteArray::number(i * 0.25) + '\n';
    PlotSeries expected;
    PlotLines cutter(
        [&](const char *text, int size, qint64 timeUs) { expected.addLine(text, size, timeUs); });
    PlotSeries got;
    PlotFeed feed(got);
    qint64 us = 1000;
    int records = 0;
    for (qsizetype at = 0; at < stream.size(); ++records) {
        // A zero oddEvery stops at the && before the remainder, so nothing is divided by zero. As
        // for the time step below: with runs of 5,000 bytes the record at 4996 is the first with
        // the new time, since 4996 + 4 reaches the boundary.
        const qsizetype n =
            qMin<qsizetype>(oddEvery && records % oddEvery == 0 ? 3 : 4, stream.size() - at);
        // The time moves on only where a run of `runBytes` begins (never with one run).
        if (runBytes > 1 && at / runBytes != (at + n) / runBytes)
            us += 500;
        const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData() + at);
        cutter.received(bytes, int(n), us, '\n');
        feed.received(bytes, int(n), us, '\n');
        at += n;
    }
    feed.drain();
    const std::lock_guard lock(feed.seriesLock());
    QCOMPARE(got.lineCount(), qint64(9000));
    // One comparison covers names, times and values. With a single run all 9000 lines come in at
    // 1000, so both routes must also spread them over the same microseconds.
    QCOMPARE(got.toCsv(), expected.toCsv());
}

void PlotParseTest::feedClearTakesTheLineInProgress()
{
    PlotSeries series;
    PlotFeed feed(series);
    const auto give = [&](const char *bytes, qint64 us) {
        feed.received(reinterpret_cast<const quint8 *>(bytes), int(qstrlen(bytes)), us, '\n');
    };
    give("v=1\nv=2", 10);
    feed.clear();
    // Had the clear kept the unfinished "v=2", this would complete it to "v=25".
    give("5\nw=3\n", 20);
    feed.drain();
    const std::lock_guard lock(feed.seriesLock());
    // What came before goes, and the start of the line in progress with it: "5" is a line of
    // its own.
    QCOMPARE(series.curveCount(), 2);
    QCOMPARE(series.curve(0).name(), QStringLiteral("1"));
    QCOMPARE(series.curve(0).value(0), 5.0);
    QCOMPARE(series.curve(1).name(), QStringLiteral("w"));
    // The count and the origin start afresh after a clear: two lines, the first at 20 and not at
    // 10.
    QCOMPARE(series.lineCount(), qint64(2));
    QCOMPARE(series.originUs(), qint64(20));
}

void PlotParseTest::oldestDroppedPastTheBound()
{
    // A bound of two blocks: past it whole oldest blocks go, and at least the bound stays.
    const qint64 keep = 2 * PlotCurve::BlockPoints;
    PlotSeries series(keep);
    QVERIFY(!series.droppedAny());
    // With whole blocks going, two blocks and 17 points stay; dropping one block more would fall
    // below the bound.
    const qint64 total = 5 * PlotCurve::BlockPoints + 17;
    for (qint64 i = 0; i < total; ++i) {
        const QByteArray line = "v=" + QByteArray::number(i);
        series.addLine(line.constData(), int(line.size()), 1000 + i * 10);
    }
    const PlotCurve &v = series.curve(0);
    QVERIFY(series.droppedAny());
    QVERIFY(v.size() >= keep);
    QVERIFY(v.size() < keep + PlotCurve::BlockPoints);
    QCOMPARE(v.size() + v.dropped(), total);
    // The newest are the ones kept, in order, with their times.
    QCOMPARE(v.value(v.size() - 1), double(total - 1));
    // Index 0 is the oldest point still kept, not the first ever added. Point i holds the value
    // first + i, at 1000 + (first + i) * 10.
    const qint64 first = total - v.size();
    QCOMPARE(v.value(0), double(first));
    QCOMPARE(v.timeUs(0), 1000 + first * 10);
    // The index found counts from the oldest kept point as well, hence 5 and not first + 5.
    QCOMPARE(v.lowerBound(1000 + (first + 5) * 10), qint64(5));
    // The time axis still starts at the first value of the run.
    QCOMPARE(series.originUs(), qint64(1000));
}

void PlotParseTest::blocksOfManySeriesComeAndGo()
{
    // Blocks of several curves and series share their memory: blocks going oldest first, a
    // series going, a Clear and a block turning to doubles leave every kept value as it was.
    const qint64 keep = 3 * PlotCurve::BlockPoints;
    // Mostly hundredths, plus the curve's number to tell the three apart. At i = 7, 50007 and so
    // on comes a third, such as 7 / 3, which no short decimal holds and which turns its block to
    // doubles.
    const auto value = [](int curve, qint64 i) {
        return i % 50000 == 7 ? double(i) / 3.0 : double(i % 1000) / 100.0 + curve;
    };
    const auto fill = [&](PlotSeries &series, qint64 lines) {
        for (qint64 i = 0; i < lines; ++i) {
            QByteArray line;
            // Three unnamed numbers fall to places 1 to 3, which become curves 0 to 2. Seventeen
            // significant digits are enough for any double to read back exactly.
            for (int c = 0; c < 3; ++c)
                line += QByteArray::number(value(c, i), 'g', 17) + ' ';
            series.addLine(line.constData(), int(line.size()), 1000 + i);
        }
    };
    // A failed QCOMPARE returns from this lambda only: the failure is recorded, but the calling
    // function goes on.
    const auto verify = [&](const PlotSeries &series, qint64 lines) {
        QCOMPARE(series.curveCount(), 3);
        for (int c = 0; c < 3; ++c) {
            const PlotCurve &curve = series.curve(c);
            QCOMPARE(curve.size() + curve.dropped(), lines);
            const qint64 first = lines - curve.size();
            // Every 997th point is enough to find a block that was overwritten and keeps the run
            // short; the newest point is checked apart, as the steps may miss it.
            for (qint64 i = 0; i < curve.size(); i += 997)
                QCOMPARE(curve.value(i), value(c, first + i));
            QCOMPARE(curve.value(curve.size() - 1), value(c, lines - 1));
            QCOMPARE(curve.timeUs(0), 1000 + first);
        }
    };
    const qint64 lines = 12 * PlotCurve::BlockPoints + 5;
    PlotSeries kept(keep);
    {
        // Both series are filled before the first is destroyed at the end of this scope, so kept
        // is checked after the other's memory has been given back.
        PlotSeries gone(keep);
        fill(gone, lines);
        fill(kept, lines);
        verify(gone, lines);
    }
    verify(kept, lines);
    // After a clear the times begin at 1000 again, earlier than those before. The dropped count
    // and the last time must both be forgotten, or the sums and first times in verify would not
    // match.
    kept.clear();
    fill(kept, lines / 2);
    verify(kept, lines / 2);
}

void PlotParseTest::valuesReadBackAsGiven_data()
{
    // Values as texts a device prints, read as the plot reads them, over more than one block.
    QTest::addColumn<QList<QByteArray>>("texts");
    const auto repeated = [](QList<QByteArray> texts, int points) {
        QList<QByteArray> out;
        for (int i = 0; i < points; ++i)
            out.append(texts[i % texts.size()]);
        return out;
    };
    const int block = PlotCurve::BlockPoints;
    // The shift moves the phase of the sine, so joined runs differ and a block read in place of
    // another shows up.
    auto decimals = [&](int points, int shift) {
        QList<QByteArray> out;
        for (int i = 0; i < points; ++i)
            out.append(QByteArray::number(std::sin(i * 0.01 + shift), 'f', 4));
        return out;
    };
    QTest::newRow("four decimals") << decimals(2 * block + 100, 0);
    // Each text up to 0.5 and beyond may need more decimals than the values already stored, so
    // those must keep their worth when the scale changes.
    QTest::newRow("more decimals on the way")
        << repeated({"2", "-7", "0.5", "12.25", "-0.125", "3.14159", "0.000001"}, block + 5);
    // "-0.000" is a zero with a sign, which a scaled whole number cannot carry by itself, among
    // neighbours that differ from it by 0.001.
    QTest::newRow("negative zero") << repeated({"0.001", "-0.000", "-0.001", "0"}, 3 * 1000);
    // One value of sixteen digits in a block half full of short decimals: the points already there
    // must come back unchanged, as must those after it.
    QTest::newRow("a third mid-block") << decimals(block / 2, 0) +
                                              QList<QByteArray>{"0.3333333333333333"} +
                                              decimals(block + 7, 1);
    // 4294967296 is 2^32, the first whole number that does not fit 32 bits.
    QTest::newRow("past 32 bits") << repeated({"1.5", "4294967296", "-2.25"}, 5000);
    // 2000000000 fits a signed 32-bit number while no decimals are needed. Once 0.5 asks for
    // tenths it would be 20000000000, which does not.
    QTest::newRow("large, then decimals past 32 bits") << repeated({"2000000000", "1"}, 3000) +
                                                              QList<QByteArray>{"0.5"} +
                                                              repeated({"2000000000", "0.5"}, 3000);
    // 5e-324 reads as the smallest double above zero, so any scaling on the way would lose it.
    QTest::newRow("tiny") << repeated({"0.000000000000001", "1e-300", "5e-324"}, 4000);
    QTest::newRow("exponents and hex")
        << repeated({"2.5e-3", "1E5", "0x1F", "0xFFFFFFFFFFFF", "6.02e23"}, 4000);
    QTest::newRow("seventeen digits")
        << repeated({"0.30000000000000004", "0.1", "9007199254740993"}, 3000);
    // The first run fills exactly one block and the second the next, so a block of doubles lies
    // between blocks of decimals and each must be read in its own form.
    QTest::newRow("a doubles block between")
        << decimals(block, 0) + repeated({"0.1", "1e-300"}, block) + decimals(block + 3, 2);
}

void PlotParseTest::valuesReadBackAsGiven()
{
    QFETCH(QList<QByteArray>, texts);
    PlotCurve curve(QStringLiteral("v"));
    std::vector<double> given;
    for (const QByteArray &text : texts) {
        double v = 0;
        QVERIFY2(parsePlotNumber(text.constData(), int(text.size()), v), text.constData());
        given.push_back(v);
        // The size is taken after the push, so times run 10, 20, 30: point i lies at (i + 1) * 10.
        curve.append(qint64(given.size()) * 10, v);
    }
    QCOMPARE(curve.size(), qint64(given.size()));
    // To the last bit, the sign of a zero too, one at a time and in runs.
    for (size_t i = 0; i < given.size(); ++i)
        QCOMPARE(std::bit_cast<quint64>(curve.value(qint64(i))), std::bit_cast<quint64>(given[i]));
    size_t at = 0;
    // A mismatch leaves the lambda before the count goes up, so the check of the count afterwards
    // fails as well. It also catches points left out.
    curve.forEach(0, curve.size(), [&](qint64 timeUs, double v) {
        QCOMPARE(timeUs, qint64(at + 1) * 10);
        QCOMPARE(std::bit_cast<quint64>(v), std::bit_cast<quint64>(given[at]));
        ++at;
    });
    QCOMPARE(at, given.size());
    // The bounds the groups keep are those of the values.
    double lo = 0;
    double hi = 0;
    QVERIFY(curveRange(curve, 0, qint64(given.size() + 1) * 10, lo, hi));
    QCOMPARE(lo, *std::min_element(given.begin(), given.end()));
    QCOMPARE(hi, *std::max_element(given.begin(), given.end()));
    PlotReduced reduced;
    // The range runs from the first point's time to the last one's, so column 0 holds a point and
    // its min can start the search, and the point exactly at the end must land in the last column.
    reduceCurve(curve, 10, qint64(given.size()) * 10, 7, reduced);
    double least = reduced.columns[0].min;
    for (const PlotColumn &c : reduced.columns)
        least = c.any ? qMin(least, c.min) : least;
    QCOMPARE(least, lo);
    QCOMPARE(std::bit_cast<quint64>(reduced.columns.back().last),
             std::bit_cast<quint64>(given.back()));
    // Read from lines, as a device sends them: the same doubles.
    PlotSeries series;
    for (const QByteArray &text : texts) {
        // The same text goes in twice, once named and once by place, so both ways into a curve are
        // compared. The line count plus one gives the times 1, 2, 3.
        const QByteArray line = "v=" + text + " " + text;
        QVERIFY(series.addLine(line.constData(), int(line.size()), series.lineCount() + 1));
    }
    for (int c = 0; c < 2; ++c) {
        const PlotCurve &read = series.curve(c);
        QCOMPARE(read.size(), qint64(given.size()));
        for (size_t i = 0; i < given.size(); ++i)
            QCOMPARE(std::bit_cast<quint64>(read.value(qint64(i))),
                     std::bit_cast<quint64>(given[i]));
    }
}

void PlotParseTest::moreThanSixteenCurves()
{
    PlotSeries series;
    QByteArray line;
    for (int i = 0; i < PlotSeries::MaxCurves + 4; ++i)
        line += QByteArray::number(i) + ' ';
    // Curves past the limit are refused, but the line still counts as taken, and the values before
    // the limit are kept.
    QVERIFY(series.addLine(line.constData(), int(line.size()), 10));
    QCOMPARE(series.curveCount(), PlotSeries::MaxCurves);
    QVERIFY(series.extraCurvesRefused());
    QCOMPARE(series.curve(15).value(0), 15.0);
}

void PlotParseTest::csvByteForByte()
{
    PlotSeries series;
    const auto add = [&](const char *line, qint64 us) {
        series.addLine(line, int(qstrlen(line)), us);
    };
    // With no value in it, this line makes no row and does not set the origin, so the first row
    // starts at 0.000000.
    add("start", 1);
    add("t=1 sin=0.1", 2000000);
    add("sin=-0.25", 2500001);
    add("t=3 x,y=1e-7", 3000000);
    // The hex number comes by place, so its column is named "1" and stands last: columns follow
    // the order in which curves first appeared. Its time is 4123456 - 2000000 µs, written
    // 2.123456.
    add("0x10", 4123456);
    // "x,y=1e-7" is the text "x" then the value 1e-7 named "y".
    QCOMPARE(series.toCsv(), QByteArray("time,t,sin,y,1\n"
                                        "0.000000,1,0.1,,\n"
                                        "0.500001,,-0.25,,\n"
                                        "1.000000,3,,1e-07,\n"
                                        "2.123456,,,,16\n"));
}

void PlotParseTest::csvCellsReadBackExactly()
{
    PlotSeries series;
    const QList<double> values = {0.1, 1.0 / 3.0, -2.5e-300, 123456789.123456789, 1e21};
    // The time goes up inside the call below, so the first line is at 1000, which becomes the
    // origin and prints as zero.
    qint64 us = 0;
    for (const double v : values) {
        const QByteArray line = "v=" + QByteArray::number(v, 'g', 17);
        series.addLine(line.constData(), int(line.size()), us += 1000);
    }
    const QList<QByteArray> rows = series.toCsv().split('\n');
    QCOMPARE(rows.first(), QByteArray("time,v"));
    // Row 0 is the heading, so value i is in row i + 1.
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray cell = rows[i + 1].split(',').last();
        QCOMPARE(cell.toDouble(), values[i]);
    }
    // The shortest text that does it.
    QCOMPARE(rows[1], QByteArray("0.000000,0.1"));
}

void PlotParseTest::reducedToColumns_data()
{
    QTest::addColumn<qint64>("fromUs");
    QTest::addColumn<qint64>("toUs");
    QTest::addColumn<int>("columns");
    // Sevenths, kept as doubles; hundredths (and thousandths, and zeros of either sign), kept
    // as whole numbers; blocks of each in turn.
    QTest::addColumn<int>("values");
    // Many points a column (whole groups read from their bounds), few, and less than one.
    QTest::newRow("whole run") << qint64(0) << qint64(40000000) << 300 << 0;
    // 654,322 µs over 500 columns is about 1,309 µs each. Points lie 100 to 799 µs apart, so a
    // column gets some three of them.
    QTest::newRow("a part") << qint64(12345678) << qint64(13000000) << 500 << 0;
    QTest::newRow("past the end") << qint64(39000000) << qint64(45000000) << 700 << 0;
    // Here a column is about 22 µs wide, less than the smallest step of 100, so no column gets two
    // points and most stay empty.
    QTest::newRow("sparse") << qint64(20000000) << qint64(20020000) << 900 << 0;
    QTest::newRow("whole run, decimals") << qint64(0) << qint64(40000000) << 300 << 1;
    QTest::newRow("a part, decimals") << qint64(12345678) << qint64(13000000) << 500 << 1;
    QTest::newRow("sparse, decimals") << qint64(20000000) << qint64(20020000) << 900 << 1;
    QTest::newRow("whole run, in turn") << qint64(0) << qint64(40000000) << 300 << 2;
    QTest::newRow("a part, in turn") << qint64(4000000) << qint64(14000000) << 1000 << 2;
}

void PlotParseTest::reducedToColumns()
{
    QFETCH(qint64, fromUs);
    QFETCH(qint64, toUs);
    QFETCH(int, columns);
    QFETCH(int, values);
    // Irregular times and values, over several blocks.
    PlotCurve curve(QStringLiteral("v"));
    std::vector<std::pair<qint64, double>> points;
    quint32 state = 7;
    // A fixed start and 32-bit wraparound give the same points on every run. The shift drops the
    // low bits, which repeat after few steps in a generator of this kind.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    qint64 us = 1000;
    for (int i = 0; i < 3 * PlotCurve::BlockPoints + 99; ++i) {
        // The step is at least 100, so times rise strictly and the curve has no need to move any;
        // the vector can hold the same times.
        us += 100 + next() % 700;
        const int n = int(next() % 20001) - 10000;
        // In mode 2 the even blocks take decimals and the odd ones sevenths, so a range over
        // several blocks crosses from one form to the other.
        const bool decimals = values == 1 || (values == 2 && i / PlotCurve::BlockPoints % 2 == 0);
        // Among the hundredths, each 97th point is a zero, negative at odd i: 97 gives -0.0 and
        // 194 gives 0.0. Each 89th otherwise has a third decimal.
        const double v = !decimals     ? double(n) / 7.0
                         : i % 97 == 0 ? (i % 2 ? -0.0 : 0.0)
                         : i % 89 == 0 ? double(n) / 1000.0
                                       : double(n) / 100.0;
        curve.append(us, v);
        points.emplace_back(us, v);
    }
    PlotReduced got;
    reduceCurve(curve, fromUs, toUs, columns, got);
    // Every point in range, one at a time.
    std::vector<PlotColumn> expected(static_cast<size_t>(columns));
    const double scale = double(columns) / double(toUs - fromUs);
    for (const auto &[t, v] : points) {
        if (t < fromUs || t > toUs)
            continue;
        // Column by truncation: for 900 columns over 20,000 µs a point 500 µs in gives 22.5, so
        // column 22. One exactly at toUs gives about 900 and is held to 899, as the range includes
        // its end.
        PlotColumn &c = expected[size_t(qMin(columns - 1, int(double(t - fromUs) * scale)))];
        if (!c.any)
            c = {v, v, v, v, true};
        c.min = qMin(c.min, v);
        c.max = qMax(c.max, v);
        c.last = v;
    }
    QCOMPARE(int(got.columns.size()), columns);
    for (int x = 0; x < columns; ++x) {
        const PlotColumn &g = got.columns[size_t(x)];
        const PlotColumn &e = expected[size_t(x)];
        QCOMPARE(g.any, e.any);
        // In a column without points the other fields carry no meaning, so only the flag is
        // compared.
        if (!e.any)
            continue;
        QCOMPARE(g.min, e.min);
        QCOMPARE(g.max, e.max);
        QCOMPARE(g.first, e.first);
        QCOMPARE(g.last, e.last);
    }
    // These flags tell whether the curve goes on outside the range. A point exactly at fromUs lies
    // inside, hence the strict comparison, and likewise at the other end.
    QCOMPARE(got.before.any, fromUs > points.front().first);
    QCOMPARE(got.after.any, toUs < points.back().first);
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included
// below; without it the program would not link.
QTEST_MAIN(PlotParseTest)
#include "tst_plotparse.moc"
