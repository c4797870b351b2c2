// Hex sends and what was sent shown among the received lines. The device is a pseudo-terminal:
// the test reads what the window sent and plays the answers; the capture, Save Buffer's file,
// the log and the view's text are compared byte for byte.
#include "app/FileSendDialog.h"
#include "app/Form1.h"
#include "app/StatusTexts.h"
#include "serial/SendText.h"
#include "serial/SerialPort.h"
#include "support/DialogScript.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ReceiveView.h"
#include "view/ShownLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Upper bound for the polling waits below. They return as soon as their condition holds, so the
// full ten seconds pass only in a failing run.
constexpr int WaitMs = 10000;

// A sent line as the view holds it: the arrow's UTF-8 bytes, a blank, the bytes.
QString sentLine(const QByteArray &bytes)
{
    // fromLatin1 turns each byte into one character of the same value, so the arrow is held as
    // three characters, 0xE2 0x86 0x92, and not as U+2192. Compare with sentLine() what
    // lines().at() returns; accessibleText(), selectedText() and the find text use the decoded
    // U+2192 instead.
    return QString::fromLatin1(QByteArray("\xe2\x86\x92 ") + bytes);
}

// The zero byte comes first, so the result must be handled by its length and never as a C string.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// The lower-case form is "00 01 ... ff", 256 pairs with single blanks between them. toUpper()
// changes only the digits a to f.
QString everyByteAsHex(bool upper)
{
    QString text = QString::fromLatin1(everyByte().toHex(' '));
    return upper ? text.toUpper() : text;
}

// A file that cannot be opened gives a marker text rather than an empty array, so a missing file
// is not mistaken for an empty one in a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

} // namespace

// Each test drives the real window through its widgets and reads the other end at `device`; both
// come from PtyWindow. The usual order is to open the port, set the tick boxes, fill textBox1,
// send, wait for the send to end, and only then look at the status, the history and the view. The
// two store tests use a ReceiveView of their own. QObject has to stay the first base, as moc
// demands.
class HexSendTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    // QtTest calls this before each data row, not just once per test function, so a row starts
    // with a newly started window. The checks for an empty history and an empty view count on
    // that.
    void init()
    {
        start();
        QVERIFY(isValid());
    }
    void cleanup() { stop(); }

    // QtTest pairs a slot ending in _data with the test of the same name and does not run it as a
    // test. Renaming one of a pair means renaming the other.
    void parse_data();
    void parse();
    void hexReachesDevice_data();
    void hexReachesDevice();
    void hexRefused_data();
    void hexRefused();
    void emptyHexSendsNothing_data();
    void emptyHexSendsNothing();
    void controlsInFreeSpace();
    void sentLinesKeepReceivedTextApart_data();
    void sentLinesKeepReceivedTextApart();
    void sentLinesInStore_data();
    void sentLinesInStore();
    void sentLinesStaySmall();
    void longSendShownShort();
    void fileSendShownAsOneLine();

private:
    // For tests that only send. Those that also compare received text call openAndReceive()
    // instead.
    void openPort()
    {
        openDevice(QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
    }
    // The last byte can reach the device before the window has finished its own work, so button3
    // being enabled again marks the end of a send. qWaitFor keeps the event loop running meanwhile
    // and gives false on timeout, which is why callers wrap this in QVERIFY.
    bool waitSendEnded()
    {
        return QTest::qWaitFor([&] { return window->button3->isEnabled(); }, WaitMs);
    }
};

// Values in a row must follow the order and types of the columns. Line and column count from 1;
// rows that parse carry "" and 0 there, which parse() does not compare.
void HexSendTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // Held as int because << stores a value under the type of its argument, and the column is
    // declared as int.
    const int ok = HexFault::None;
    const int bad = HexFault::BadCharacter;
    const int odd = HexFault::OddDigit;
    // The length is given because the frame holds zero bytes; read as a C string it would end
    // after 01 03.
    const QByteArray frame("\x01\x03\x00\x00\x00\x0a\xc5\xcd", 8);
    QTest::newRow("spaced") << "01 03 00 00 00 0a c5 cd" << frame << ok << "" << 0 << 0;
    QTest::newRow("packed frame") << "01030000000AC5CD" << frame << ok << "" << 0 << 0;
    // Separators may be mixed and repeated: the doubled comma in "00,,00" adds no byte.
    QTest::newRow("commas") << "01,03, 00 ,00,,00,0a,c5,cd" << frame << ok << "" << 0 << 0;
    QTest::newRow("0x") << "0x01 0x03 0x00 0x00 0x00 0x0a 0xc5 0xcd" << frame << ok << "" << 0 << 0;
    QTest::newRow("0X and commas")
        << "0X01,0X03,0X00,0X00,0X00,0X0A,0XC5,0XCD" << frame << ok << "" << 0 << 0;
    // One prefix covers a whole group: 0x0103 gives two bytes and 0x0000000ac5cd the other six.
    QTest::newRow("0x then packed") << "0x0103 0x0000000ac5cd" << frame << ok << "" << 0 << 0;
    QTest::newRow("upper case") << "AB CD EF" << QByteArray("\xab\xcd\xef") << ok << "" << 0 << 0;
    QTest::newRow("lower case") << "ab cd ef" << QByteArray("\xab\xcd\xef") << ok << "" << 0 << 0;
    QTest::newRow("mixed case") << "aB Cd eF" << QByteArray("\xab\xcd\xef") << ok << "" << 0 << 0;
    QTest::newRow("line breaks and tabs") << "01 03\n00 00\r\n00\t0a\n\nc5cd\n"
                                          << frame << ok << "" << 0 << 0;
    QTest::newRow("every byte, lower")
        << everyByteAsHex(false) << everyByte() << ok << "" << 0 << 0;
    QTest::newRow("every byte, upper, packed")
        << everyByteAsHex(true).remove(u' ') << everyByte() << ok << "" << 0 << 0;
    // No digits at all is valid and gives no bytes. That nothing is then sent is checked in
    // emptyHexSendsNothing().
    QTest::newRow("empty") << "" << QByteArray() << ok << "" << 0 << 0;
    QTest::newRow("blanks and commas only") << "  ,\n\t, " << QByteArray() << ok << "" << 0 << 0;

    // The stray character is reported, not the lone 0 before it: the G is the fifth character of
    // the text.
    QTest::newRow("G") << "01 0G 03" << QByteArray() << bad << "G" << 1 << 5;
    QTest::newRow("G first") << "G1" << QByteArray() << bad << "G" << 1 << 1;
    // A is a hex digit, so the fault is at the T.
    QTest::newRow("text, not hex") << "AT" << QByteArray() << bad << "T" << 1 << 2;
    QTest::newRow("a dash") << "12-34" << QByteArray() << bad << "-" << 1 << 3;
    // A prefix without digits is a bad character at the x, not an odd digit at the 0.
    QTest::newRow("0x alone") << "01 0x" << QByteArray() << bad << "x" << 1 << 5;
    QTest::newRow("0x then a blank") << "0x 01" << QByteArray() << bad << "x" << 1 << 2;
    // The prefix counts only at the start of a group. After 01 the next 0 is a plain digit, which
    // leaves the x at column 4 as the fault.
    QTest::newRow("0x inside a group") << "010x02" << QByteArray() << bad << "x" << 1 << 4;
    QTest::newRow("\\x is an escape, not hex") << "\\x01" << QByteArray() << bad << "\\" << 1 << 1;
    // The column starts again after a line break: in "03 Z4" the Z is character 4.
    QTest::newRow("on the second line") << "01 02\n03 Z4" << QByteArray() << bad << "Z" << 2 << 4;
    // The emoji takes two UTF-16 units but one column. The reported character holds both units, so
    // the fault never splits a surrogate pair.
    QTest::newRow("beyond the BMP counts as one")
        << QStringLiteral("01 \U0001F600 02") << QByteArray() << bad << QStringLiteral("\U0001F600")
        << 1 << 4;
    // The first fault wins: the emoji is reported whole, and the x behind it is not.
    QTest::newRow("after a character beyond the BMP")
        << QStringLiteral("\U0001F600") + "x" << QByteArray() << bad << QStringLiteral("\U0001F600")
        << 1 << 1;
    // Seven digits make three pairs, and the digit left over is the one reported.
    QTest::newRow("odd at the end") << "0102030" << QByteArray() << odd << "0" << 1 << 7;
    QTest::newRow("odd alone") << "1" << QByteArray() << odd << "1" << 1 << 1;
    QTest::newRow("odd before a blank") << "01 2 03" << QByteArray() << odd << "2" << 1 << 4;
    // Pairs are formed from the left within a group and do not reach across a separator: 203 is 20
    // and a lone 3, at column 6.
    QTest::newRow("odd before a comma") << "01,203" << QByteArray() << odd << "3" << 1 << 6;
    QTest::newRow("odd before a line break")
        << "01\n0a3\n04" << QByteArray() << odd << "3" << 2 << 3;
    // The prefix counts towards the column: 0, x, 1, 2, then the odd 3 at 5.
    QTest::newRow("odd after 0x") << "0x123" << QByteArray() << odd << "3" << 1 << 5;
}

void HexSendTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, character);
    QFETCH(int, line);
    QFETCH(int, column);

    const HexBytes hex = parseHexBytes(text);
    QCOMPARE(int(hex.fault.kind), kind);
    // On a fault the expected bytes are empty, even where good pairs came first, as with the 01 in
    // "01 0G 03". A caller cannot pick up half a frame.
    QCOMPARE(hex.bytes, bytes);
    QCOMPARE(hex.ok(), kind == HexFault::None);
    if (hex.ok())
        return;
    QCOMPARE(hex.fault.character, character);
    QCOMPARE(hex.fault.line, line);
    QCOMPARE(hex.fault.column, column);
    // The offset points at the character in the text.
    QCOMPARE(text.mid(hex.fault.index, character.size()), character);
}

void HexSendTest::hexReachesDevice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray frame("\x01\x03\x00\x00\x00\x0a\xc5\xcd", 8);
    QTest::newRow("spaced") << "01 03 00 00 00 0a c5 cd" << frame;
    QTest::newRow("packed, upper case") << "01030000000AC5CD" << frame;
    QTest::newRow("commas and 0x") << "0x01,0x03,0x00,0x00,0x00,0x0A,0xc5,0xCD" << frame;
    QTest::newRow("over lines") << "01 03 00 00\n00 0a\nc5 cd\n" << frame;
    // A line feed typed as hex goes out as it is; no other line end follows.
    QTest::newRow("ends in 0d 0a") << "41 54 0d 0a" << QByteArray("AT\r\n");
    // Zero, the control bytes and both line end characters are among these, so any translation on
    // the way to the device shows up as a difference.
    QTest::newRow("every byte") << everyByteAsHex(false) << everyByte();
}

// Follows a hex send through to the emptied box, then goes back to text in the same window to show
// that the mode left nothing behind.
void HexSendTest::hexReachesDevice()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    openPort();
    // A line end and the escapes are for text: set, they change nothing of a hex send.
    window->LineEnd->setCurrentText(QStringLiteral("CR LF"));
    window->Escapes->setChecked(true);
    // Makes sure that the next line really changes the box, so the disabling checked below comes
    // from ticking it.
    QVERIFY(!window->HexSend->isChecked());
    window->HexSend->setChecked(true);
    QVERIFY(!window->LineEnd->isEnabled());
    QVERIFY(!window->Escapes->isEnabled());

    window->textBox1->setPlainText(text);
    QCOMPARE(sendAndRead(bytes.size()), bytes);
    QVERIFY(waitSendEnded());
    // A send that went through empties the box and leaves no status text.
    QCOMPARE(window->textBox1->toPlainText(), QString());
    QCOMPARE(window->textBox3->text(), QString());
    // History keeps it as typed.
    QCOMPARE(window->sendHistory.entries(), QStringList{text});

    // Unticked, the same box is text again, with its line end.
    window->HexSend->setChecked(false);
    QVERIFY(window->LineEnd->isEnabled());
    QVERIFY(window->Escapes->isEnabled());
    window->Escapes->setChecked(false);
    window->textBox1->setPlainText(QStringLiteral("01"));
    // CR LF was chosen before the hex send and is not chosen again here: two digits as text plus
    // two line end bytes make the four. Disabling the list must keep its choice.
    QCOMPARE(sendAndRead(4), QByteArray("01\r\n"));
}

void HexSendTest::hexRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("selected");

    // For a one-line text the status gives the position alone; the row with the fault on its
    // second line names the line as well.
    QTest::newRow("G") << "01 0G 03"
                       << "Hex not valid: 'G' at 5"
                       << "G";
    QTest::newRow("odd digit at the end") << "0102030"
                                          << "Hex not valid: odd digit at 7"
                                          << "0";
    QTest::newRow("odd digit apart") << "01 2 03"
                                     << "Hex not valid: odd digit at 4"
                                     << "2";
    QTest::newRow("on the second line") << "01 02\n03 Z4"
                                        << "Hex not valid: 'Z' at line 2, character 4"
                                        << "Z";
    QTest::newRow("a character that does not show")
        << QStringLiteral("01\u200B02") << "Hex not valid: U+200B at 3" << QStringLiteral("\u200B");
}

void HexSendTest::hexRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, selected);

    openPort();
    window->HexSend->setChecked(true);
    // Ticked so that a refused text wrongly taken as sent would turn up in the view's line count
    // below.
    window->ShowSent->setChecked(true);
    window->textBox1->setPlainText(text);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(window->textBox3->text(), status);
    // Not even the valid pairs before the fault go out: the whole text has to parse before the
    // first byte is sent.
    QCOMPARE(device->readAll(200), QByteArray());
    // The box keeps the text with the fault selected; nothing is remembered or shown as sent.
    QCOMPARE(window->textBox1->toPlainText(), text);
    QCOMPARE(window->textBox1->textCursor().selectedText(), selected);
    QVERIFY(window->button3->isEnabled());
    QVERIFY(window->textBox1->isEnabled());
    QCOMPARE(window->sendHistory.size(), 0);
    QCOMPARE(window->textBox2->lines().count(), 0);

    // Mended, it goes out.
    window->textBox1->setPlainText(QStringLiteral("01 02 03"));
    // A refusal leaves no state that blocks the next send.
    QCOMPARE(sendAndRead(3), QByteArray("\x01\x02\x03"));
}

void HexSendTest::emptyHexSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks, commas, breaks") << " ,\n\t";
}

// Text without digits is neither sent nor refused: there is no status text, and unlike after a
// real send the box keeps what was typed and the history stays empty.
void HexSendTest::emptyHexSendsNothing()
{
    QFETCH(QString, text);

    openPort();
    window->HexSend->setChecked(true);
    window->ShowSent->setChecked(true);
    window->textBox1->setPlainText(text);
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->readAll(200), QByteArray());
    QVERIFY(!window->serialPort1->Sending());
    QVERIFY(window->button3->isEnabled());
    QCOMPARE(window->textBox3->text(), QString());
    QCOMPARE(window->textBox1->toPlainText(), text);
    QCOMPARE(window->sendHistory.size(), 0);
    QCOMPARE(window->textBox2->lines().count(), 0);
}

void HexSendTest::controlsInFreeSpace()
{
    // The smallest size leaves the least room, so an overlap would show here first.
    window->resize(window->minimumSize());
    window->show();
    // Visibility and geometry are compared below, which makes sense only once the window is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCheckBox *hex = window->HexSend;
    QCheckBox *shown = window->ShowSent;
    QCOMPARE(hex->text(), QStringLiteral("Hex"));
    QCOMPARE(shown->text(), QStringLiteral("Show sent"));
    for (QCheckBox *box : {hex, shown}) {
        QVERIFY(!box->isChecked());
        QVERIFY(box->isEnabled());
        QVERIFY(!box->toolTip().isEmpty());
        QVERIFY(window->rect().contains(box->geometry()));
        // Only direct children are compared, because geometry() is relative to the parent and
        // widgets nested deeper use other coordinates.
        for (QWidget *w : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Hidden widgets may share the space. On failure the message names the box and the
            // class of the widget it covers.
            if (w != box && w->isVisible())
                QVERIFY2(!w->geometry().intersects(box->geometry()),
                         qPrintable(box->text() + QLatin1String(" over ") +
                                    QLatin1String(w->metaObject()->className())));
        }
    }
    QCOMPARE(hex->accessibleName(), QStringLiteral("Hex send"));
    QCOMPARE(shown->accessibleName(), QStringLiteral("Show sent"));
    // Hex beside the escapes box; Show sent below the RECIVE group, on the window's bottom.
    QCOMPARE(hex->y(), window->Escapes->y());
    // QRect's right() is the last column inside the rectangle, so being greater means that the two
    // do not touch the same pixel.
    QVERIFY(hex->x() > window->Escapes->geometry().right());
    QVERIFY(shown->y() > window->groupBox2->geometry().bottom());
    QVERIFY(shown->geometry().right() < window->button8->x());
    QCOMPARE(window->Escapes->nextInFocusChain(), hex);
    // After the RECIVE group's controls: the receive switch, the hex view's row gap and tick box,
    // and the terminal's.
    QCOMPARE(window->TerminalBox->nextInFocusChain(), shown);

    const QPoint hexAt = hex->pos();
    const QPoint shownAt = shown->pos();
    window->resize(window->minimumSize() + QSize(200, 120));
    // Show sent keeps its distance to the bottom edge: 120 more in height moves it down by 120,
    // while 200 more in width leaves x alone. The Hex box keeps its place from the top left. The
    // check is retried since the move may follow the resize with a delay.
    QTRY_COMPARE(shown->pos(), shownAt + QPoint(0, 120));
    QCOMPARE(hex->pos(), hexAt);
    QVERIFY(shown->y() > window->groupBox2->geometry().bottom());
}

void HexSendTest::sentLinesKeepReceivedTextApart_data()
{
    QTest::addColumn<bool>("showSent");
    QTest::newRow("Show sent unticked") << false;
    QTest::newRow("Show sent ticked") << true;
}

// Both rows run the same traffic and expect the same received text, capture, saved file and log;
// only what the view shows may depend on the tick box.
void HexSendTest::sentLinesKeepReceivedTextApart()
{
    QFETCH(bool, showSent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("log.txt"));
    // A time stamp would add text to the lines and break the byte comparisons.
    window->TimeStamp->setChecked(false);
    window->ShowSent->setChecked(showSent);
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    // Started before the device writes anything, so the log can be compared with the whole
    // capture.
    QVERIFY(window->startLog(logPath, Form1::LogMode::Replace));
    ReceiveView *view = window->textBox2;

    QVERIFY(device->write("a1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(view->lineCount(), 1, WaitMs);
    // Half a line in progress when the text goes out.
    QVERIFY(device->write("pa"));
    QTRY_COMPARE_WITH_TIMEOUT(view->pendingLine(), QStringLiteral("pa"), WaitMs);
    window->textBox1->setPlainText(QStringLiteral("AT"));
    // Three bytes, since the line feed follows the text here. The shown line leaves it out and
    // reads just AT.
    QCOMPARE(sendAndRead(3), QByteArray("AT\n"));
    QVERIFY(waitSendEnded());
    // The line in progress stays on top, unbroken; the sent line is the newest below it.
    QCOMPARE(view->pendingLine(), QStringLiteral("pa"));
    QCOMPARE(view->lineCount(), 1);
    // lineCount() counts finished received lines, while lines().count() includes sent ones.
    // Neither counts the pending "pa".
    QCOMPARE(view->lines().count(), showSent ? 2 : 1);
    if (showSent) {
        // end() is one past the newest serial, as with iterators.
        QVERIFY(view->lines().isSent(view->lines().end() - 1));
        QCOMPARE(view->lines().at(view->lines().end() - 1), sentLine("AT"));
    }
    QVERIFY(device->write("rt\n"));
    QTRY_COMPARE_WITH_TIMEOUT(view->lineCount(), 2, WaitMs);

    window->HexSend->setChecked(true);
    window->textBox1->setPlainText(QStringLiteral("01 0a ff"));
    QCOMPARE(sendAndRead(3), QByteArray("\x01\x0a\xff"));
    QVERIFY(waitSendEnded());
    QVERIFY(device->write("b2\n"));
    QTRY_COMPARE_WITH_TIMEOUT(view->lineCount(), 3, WaitMs);

    // What was received, and only that, whether or not the sends are shown.
    const QByteArray capture("a1\r\npart\r\nb2\r\n");
    // The device ended its lines with a bare line feed; the capture has CR LF. "pa" and "rt" are
    // one line although a send came between them.
    QCOMPARE(captured(), capture);
    // Newest line first, the reverse of the capture, and line(0) is therefore the newest received
    // line.
    QCOMPARE(view->text(), QStringLiteral("b2\r\npart\r\na1\r\n"));
    QCOMPARE(view->textLength(), view->text().size());
    QCOMPARE(view->line(0), QStringLiteral("b2"));
    QCOMPARE(view->line(1), QStringLiteral("part"));
    QCOMPARE(view->line(2), QStringLiteral("a1"));

    // The view holds the sent lines in the order things happened, as drawn for reading.
    QStringList held;
    // Serials rise from the oldest line to the newest, the opposite direction to line(i).
    for (qint64 serial = view->lines().first(); serial < view->lines().end(); ++serial)
        held << view->lines().at(serial).toString();
    // AT stands before "part" because a received line takes its place when it is finished, and
    // "rt" came after the send.
    const QStringList expected =
        showSent ? QStringList{QStringLiteral("a1"), sentLine("AT"), QStringLiteral("part"),
                               sentLine("\x01\x0a\xff"), QStringLiteral("b2")}
                 : QStringList{QStringLiteral("a1"), QStringLiteral("part"), QStringLiteral("b2")};
    QCOMPARE(held, expected);
    // Here the arrow is a single character and control bytes appear as their pictures: 01 as
    // U+2401, 0a as U+240A, while ff reads as U+00FF.
    const QString readable = view->accessibleText();
    QCOMPARE(readable.contains(QStringLiteral("\u2192 AT\r\n")), showSent);
    QCOMPARE(readable.contains(QStringLiteral("\u2192 \u2401\u240a\u00ff\r\n")), showSent);
    QCOMPARE(readable.size(), view->accessibleLength());
    view->selectAll();
    QCOMPARE(view->selectedText().contains(QStringLiteral("\u2192 AT")), showSent);
    view->setFindText(QStringLiteral("\u2192"));
    // The arrow occurs once in each of the two sent lines and in no received one.
    QCOMPARE(view->finder().count(), showSent ? 2 : 0);

    // Save Buffer's file and the log hold the capture, byte for byte.
    DialogScript script({QStringLiteral("name saved.txt"), QStringLiteral("Yes")}, window.get(),
                        dir.path());
    // The script has to exist before the click, as it answers the dialogs that the click brings
    // up.
    window->PufferSave->click();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u"; ")));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("saved.txt"))), capture);
    window->stopLog();
    // The file is read only after this succeeds; earlier, lines could still be on their way to it.
    QVERIFY(window->waitForLogs(WaitMs));
    QCOMPARE(readFile(logPath), capture);
}

void HexSendTest::sentLinesInStore_data()
{
    // Received (r) and sent (s) lines in the order they came, oldest first.
    QTest::addColumn<QString>("order");
    QTest::newRow("none sent") << "rrr";
    QTest::newRow("only sent") << "sss";
    QTest::newRow("sent first") << "ssrr";
    QTest::newRow("sent last") << "rrss";
    QTest::newRow("between") << "rsrssrr";
    QTest::newRow("every other") << "srsrsrsr";
}

// Needs no port: the lines are put straight into a view. For "rsrssrr" there are four received
// lines, r0 to r3, three sent ones, a to c, and seven in the store.
void HexSendTest::sentLinesInStore()
{
    QFETCH(QString, order);

    // Received line i reads "r<i>", sent line i holds the byte 'a' + i.
    ReceiveView view;
    // Kept newest first, like line(i), so both can be compared index by index.
    QStringList received;
    int sent = 0;
    for (const QChar kind : order) {
        if (kind == u'r') {
            received.prepend(QStringLiteral("r%1").arg(received.size()));
            view.prependLine(received.front());
        } else {
            view.appendSent(QByteArray(1, char('a' + sent++)));
        }
    }
    QCOMPARE(view.lineCount(), received.size());
    for (qsizetype i = 0; i < received.size(); ++i)
        QCOMPARE(view.line(i), received[i]);
    const QString crlf = QStringLiteral("\r\n");
    // Without the case for an empty list the expected text would be a stray CR LF when nothing was
    // received.
    QCOMPARE(view.text(), received.isEmpty() ? QString() : received.join(crlf) + crlf);
    QCOMPARE(view.textLength(), view.text().size());
    QCOMPARE(view.lines().sentCount(), sent);
    QCOMPARE(view.lines().count(), order.size());

    // Trimmed, the oldest go, sent ones among them; the received text is what it would be.
    const qsizetype keep = received.size() / 2;
    const QString kept = received.mid(0, keep).join(crlf) + (keep > 0 ? crlf : QString());
    // The argument is the length of text to keep, not to remove. It counts received text only;
    // sent lines add nothing to it.
    view.trimOldest(kept.size());
    QCOMPARE(view.text(), kept);
    QCOMPARE(view.textLength(), kept.size());
    QCOMPARE(view.lineCount(), keep);
    for (qsizetype i = 0; i < keep; ++i)
        QCOMPARE(view.line(i), received[i]);
    QCOMPARE(view.accessibleText().size(), view.accessibleLength());

    view.clear();
    QCOMPARE(view.lines().count(), 0);
    QCOMPARE(view.lines().sentCount(), 0);
    // After clear() a sent line comes first, with no received line before it; it must not shift
    // the index of the one that follows.
    view.appendSent("z");
    view.prependLine(QStringLiteral("after"));
    QCOMPARE(view.line(0), QStringLiteral("after"));
    QCOMPARE(view.text(), QStringLiteral("after\r\n"));
}

// Sends twice as many lines as keep their text, with one received line before every hundredth
// send.
void HexSendTest::sentLinesStaySmall()
{
    // However many sends there are, only the newest keep their text; the received text and
    // its lines do not change.
    ReceiveView view;
    const qsizetype sends = ShownLines::SentKept * 2;
    // Set before any line arrives, so the finder has to keep its matches right while sent lines
    // lose their text.
    view.setFindText(QStringLiteral("r1"));
    for (qsizetype i = 0; i < sends; ++i) {
        if (i % 100 == 0)
            view.prependLine(QStringLiteral("r%1").arg(i));
        view.appendSent(QByteArray("send ") + QByteArray::number(i));
    }
    const LineStore &lines = view.lines();
    // A sent line that loses its text stays in the store and is still counted.
    QCOMPARE(lines.sentCount(), sends);
    // The number kept may run over SentKept by up to a quarter but must not fall below it.
    QVERIFY(lines.sentKept() <= ShownLines::SentKept + ShownLines::SentKept / 4);
    QVERIFY(lines.sentKept() >= ShownLines::SentKept);
    QCOMPARE(lines.at(lines.end() - 1), sentLine("send " + QByteArray::number(sends - 1)));
    // first() is the received r0, so the next serial is "send 0", the oldest send and one of those
    // shortened.
    QCOMPARE(lines.at(lines.first() + 1), ShownLines::SentShortened);
    // Received lines come at i = 0, 100, 200 and so on. This count and the name of the newest line
    // below hold as long as sends is a multiple of 100.
    QCOMPARE(view.lineCount(), sends / 100);
    QCOMPARE(view.line(0), QStringLiteral("r%1").arg(sends - 100));
    QCOMPARE(view.line(view.lineCount() - 1), QStringLiteral("r0"));
    QCOMPARE(view.textLength(), view.text().size());
    QCOMPARE(view.accessibleText().size(), view.accessibleLength());
    // The matches are those of the lines as they are now: received lines "r1..." only.
    for (qsizetype i = 0; i < view.finder().count(); ++i)
        QVERIFY(!lines.isSent(view.finder().at(i).line));
    // With no matches the loop above would pass without checking anything.
    QVERIFY(view.finder().count() > 0);
}

void HexSendTest::longSendShownShort()
{
    openPort();
    window->ShowSent->setChecked(true);
    // With no line end added, the byte count shown in the line is exactly the 2000 typed.
    window->LineEnd->setCurrentText(QStringLiteral("none"));
    const QByteArray text(2000, 'x');
    window->textBox1->setPlainText(QString::fromLatin1(text));
    QCOMPARE(sendAndRead(text.size()), text);
    const LineStore &lines = window->textBox2->lines();
    QCOMPARE(lines.count(), 1);
    // Only the display is cut: the device got all the bytes. The line holds the first
    // SentShownBytes of them, then the ellipsis as its three UTF-8 bytes and the full count.
    QCOMPARE(lines.at(lines.end() - 1), sentLine(text.left(ShownLines::SentShownBytes)) +
                                            QString::fromLatin1(" \xe2\x80\xa6 (2000 bytes)"));
    QCOMPARE(window->textBox2->text(), QString());
}

void HexSendTest::fileSendShownAsOneLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("frames.bin"));
    // 3 bytes times 100 give the 300 named in the line. The line feeds would make a hundred lines
    // if the content were shown.
    const QByteArray data = QByteArray("\x01\x02\n", 3).repeated(100);
    {
        // The block closes the file, and so writes it out, before the window opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    }
    window->ShowSent->setChecked(true);
    QVERIFY(openAndReceive(QStringLiteral("115200")));
    QTest::mouseClick(window->SendFile, Qt::LeftButton);
    FileSendDialog *dialog = window->fileSendDialog;
    QVERIFY(dialog && dialog->isVisible());
    dialog->setPath(path);
    dialog->setWay(QStringLiteral("As it is"));
    QTest::mouseClick(dialog->sendButton, Qt::LeftButton);
    QCOMPARE(device->read(data.size(), WaitMs), data);
    // The device having all bytes does not mean that the window is done, so the status is waited
    // for before the lines are checked.
    QTRY_COMPARE_WITH_TIMEOUT(window->textBox3->text(), QStringLiteral("File sent"), WaitMs);
    // One line tells what went, not its bytes; nothing of it is received text.
    const LineStore &lines = window->textBox2->lines();
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(lines.end() - 1), sentLine("[frames.bin: 300 bytes, As it is]"));
    QCOMPARE(window->textBox2->text(), QString());
    QCOMPARE(captured(), QByteArray());
}

// With Qt Widgets in use the macro creates a QApplication, which the windows need. The moc output
// is included after it because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(HexSendTest)
#include "tst_hexsend.moc"
