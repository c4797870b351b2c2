// What a send puts on the line: its ending, its escapes, the keys of the send box and the texts
// it brings back. The device is a pseudo-terminal; the test reads what the window sent.
#include "app/Form1.h"
#include "app/SendHistory.h"
#include "serial/SendText.h"
#include "serial/SerialPort.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Upper limit in milliseconds for the waits that should end early. A wait returns as soon as its
// condition holds, so a generous value costs time only when a test fails.
constexpr int WaitMs = 10000;

// Every byte 0-255 written as \xHH, in both cases of hex digits.
QString everyByteEscaped()
{
    QString text;
    // Two places, base 16, padded with 0: byte 10 becomes \x0a. The digits come out in lower case;
    // everyByteThroughEscapes derives the upper case form from this text.
    for (int b = 0; b < 256; ++b)
        text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    return text;
}

QByteArray everyByte()
{
    QByteArray bytes;
    // Values from 128 up may turn negative as char, but the bit pattern, and so the byte, stays
    // the same. Byte 0 is added like the others, because appending a single char does not look for
    // a terminator.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so no row sees the
// text, settings or history left by another. A function whose name ends in _data fills the table
// for the function of the same name without it. QObject has to stay the first base, since moc
// requires that.
class SendTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void init()
    {
        start();
        // A failure here makes Qt Test skip the test function, so the tests can use the window and
        // the device without checking them again.
        QVERIFY(isValid());
    }
    void cleanup() { stop(); }

    void endingReachesDevice_data();
    void endingReachesDevice();
    void escapes_data();
    void escapes();
    void everyByteThroughEscapes();
    void badEscape_data();
    void badEscape();
    void badEscapeRefusesSend();
    void ctrlEnterSends_data();
    void ctrlEnterSends();
    void enterStartsNewLine();
    void keyboardBackAfterSend();
    void history_data();
    void history();
    void historyKeepsHundred();
    void historyKeys();
    void historyWalksWrappedLinesFirst();

private:
    void openPort()
    {
        openDevice(QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
    }
    // Goes through real key events, one per character, and so through the box's own key handling,
    // which setPlainText would bypass. The text is inserted at the cursor; what the box already
    // holds is not cleared.
    void typeIntoBox(const QString &text)
    {
        window->textBox1->setFocus();
        QTest::keyClicks(window->textBox1, text);
    }
};

// Breaks inside the text are expected to become the chosen ending, and one more ending closes the
// send: with CR, "AT\nATI" gives "AT\rATI\r". With "none" the inner breaks stay LF and nothing is
// added.
void SendTest::endingReachesDevice_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const QString oneLine = QStringLiteral("AT+GMR");
    const QString lines = QStringLiteral("AT\nATI\nAT+CSQ");
    const QString pastedCrLf = QStringLiteral("AT\r\nATI");
    const QString unicode = QStringLiteral("°C µA Ω");
    // A break at the end of the text does not stand in for the ending. The break becomes one CR LF
    // and the ending adds another, so the device gets an empty second line.
    const QString endsInBreak = QStringLiteral("AT\n");
    QTest::newRow("LF, one line") << "LF" << oneLine << QByteArray("AT+GMR\n");
    QTest::newRow("LF, lines") << "LF" << lines << QByteArray("AT\nATI\nAT+CSQ\n");
    QTest::newRow("LF, empty box") << "LF"
                                   << "" << QByteArray("\n");
    QTest::newRow("CR, one line") << "CR" << oneLine << QByteArray("AT+GMR\r");
    QTest::newRow("CR, lines") << "CR" << lines << QByteArray("AT\rATI\rAT+CSQ\r");
    QTest::newRow("CR, empty box") << "CR"
                                   << "" << QByteArray("\r");
    QTest::newRow("CR LF, one line") << "CR LF" << oneLine << QByteArray("AT+GMR\r\n");
    QTest::newRow("CR LF, lines") << "CR LF" << lines << QByteArray("AT\r\nATI\r\nAT+CSQ\r\n");
    QTest::newRow("CR LF, empty box") << "CR LF"
                                      << "" << QByteArray("\r\n");
    QTest::newRow("CR LF, text ends in a break")
        << "CR LF" << endsInBreak << QByteArray("AT\r\n\r\n");
    QTest::newRow("none, one line") << "none" << oneLine << QByteArray("AT+GMR");
    QTest::newRow("none, lines") << "none" << lines << QByteArray("AT\nATI\nAT+CSQ");
    // The only row that expects no bytes at all; with any other ending an empty box still sends
    // the ending.
    QTest::newRow("none, empty box") << "none"
                                     << "" << QByteArray();
    // The expected bytes are counted after encoding, where these characters take more than one
    // byte, so the size differs from the length of the text.
    QTest::newRow("LF, UTF-8") << "LF" << unicode << unicode.toUtf8() + "\n";
    // Text set into the box whose break came as CR LF: one break.
    QTest::newRow("CR LF, CR LF inside") << "CR LF" << pastedCrLf << QByteArray("AT\r\nATI\r\n");
    QTest::newRow("CR, CR LF inside") << "CR" << pastedCrLf << QByteArray("AT\rATI\r");
}

// Checks each row twice: first the bytes made directly by makeSendBytes, then the same text sent
// through the window and read at the device. A failure in the first half points at the conversion,
// one in the second half at the window or the port.
void SendTest::endingReachesDevice()
{
    QFETCH(QString, ending);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // escapes() leaves the ending untouched and counts on this default for the extra byte it
    // reads.
    QCOMPARE(window->LineEnd->currentText(), QStringLiteral("LF")); // the default
    openPort();
    // findText gives -1 for a name the list does not hold, which clears the selection; the
    // comparison that follows then fails instead of the row running with a wrong ending.
    window->LineEnd->setCurrentIndex(window->LineEnd->findText(ending));
    QCOMPARE(window->LineEnd->currentText(), ending);
    // The box's own text; the makers of bytes see a CR LF that a paste may leave.
    const SendBytes made = makeSendBytes(text, lineEndingFromName(ending), false);
    QVERIFY(made.ok());
    QCOMPARE(made.bytes, bytes);

    // The box stores breaks as block ends and hands them back as LF, so a CR LF in the row no
    // longer exists by the time the window sends it. Only the direct call above meets the CR LF
    // itself.
    window->textBox1->setPlainText(text);
    QCOMPARE(sendAndRead(bytes.size()), bytes);
    // The device can have all the bytes before the window has handled the end of the send. The box
    // is enabled and emptied at that end, so checking its text without this wait would be a race.
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->isEnabled(); }, WaitMs));
    QCOMPARE(window->textBox1->toPlainText(), QString());
    QCOMPARE(window->textBox3->text(), QString());
}

// The texts are doubly escaped: "a\\rb" in the source is the four characters a, \, r, b in the
// box, and is expected to leave as three bytes with a CR in the middle.
void SendTest::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("\\r") << "a\\rb" << QByteArray("a\rb");
    QTest::newRow("\\n") << "a\\nb" << QByteArray("a\nb");
    QTest::newRow("\\t") << "a\\tb" << QByteArray("a\tb");
    // The length is given because QByteArray would otherwise stop at the zero byte and hold only
    // "a".
    QTest::newRow("\\0") << "a\\0b" << QByteArray("a\0b", 3);
    // \0 takes no further digits, so the 1 stays text. The expected literal is split in two
    // because C++ would read "\01" as one octal escape.
    QTest::newRow("\\0 then a digit") << "\\01"
                                      << QByteArray("\0"
                                                    "1",
                                                    2);
    QTest::newRow("\\\\") << "a\\\\b" << QByteArray("a\\b");
    // Reading goes from left to right: the first two backslashes make one, and the n after them is
    // plain text, not the end of a \n.
    QTest::newRow("\\\\ then n") << "\\\\n" << QByteArray("\\n");
    QTest::newRow("\\x03 (Ctrl+C)") << "\\x03" << QByteArray("\x03");
    // One raw byte, not the character U+00FF, which UTF-8 would write as the two bytes C3 BF.
    QTest::newRow("\\xff") << "\\xff" << QByteArray("\xff");
    QTest::newRow("\\xFF") << "\\xFF" << QByteArray("\xff");
    // Exactly two digits belong to \x, so the c stays text although it is a hex digit itself. The
    // literal is split because a C++ \x escape takes every hex digit that follows.
    QTest::newRow("\\xAb then text") << "\\xAbc"
                                     << QByteArray("\xab"
                                                   "c");
    QTest::newRow("escapes side by side") << "\\x41\\x42\\r\\n" << QByteArray("AB\r\n");
    QTest::newRow("no escape") << "plain text" << QByteArray("plain text");
    QTest::newRow("UTF-8 around an escape") << "µ\\tΩ" << QByteArray("\xc2\xb5\t\xce\xa9");
    QTest::newRow("escape on the second line") << "a\n\\x01" << QByteArray("a\n\x01");
}

void SendTest::escapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // Made alone, with no ending, and sent from the window with its default ending.
    const SendBytes made = makeSendBytes(text, LineEnding::None, true);
    QVERIFY2(made.ok(), qPrintable(made.fault));
    QCOMPARE(made.bytes, bytes);

    openPort();
    window->Escapes->setChecked(true);
    window->textBox1->setPlainText(text);
    // The additional byte is the LF of the default ending: "a\\tb" makes three bytes and four
    // arrive.
    QCOMPARE(sendAndRead(bytes.size() + 1), bytes + "\n");

    // Unticked, the same text goes out as typed.
    QVERIFY(QTest::qWaitFor([&] { return window->button3->isEnabled(); }, WaitMs));
    window->Escapes->setChecked(false);
    window->textBox1->setPlainText(text);
    // With the box unticked the backslash and its letter are two ordinary characters, so "a\\rb"
    // now gives five bytes including the LF, where the ticked send gave four.
    const QByteArray typed = text.toUtf8() + "\n";
    QCOMPARE(sendAndRead(typed.size()), typed);
}

// Among the 256 values are CR, LF, Ctrl+C and the flow control characters, which a terminal line
// may translate, swallow or act on. Equal bytes at the device show that neither the window nor the
// line settings do so.
void SendTest::everyByteThroughEscapes()
{
    openPort();
    window->Escapes->setChecked(true);
    // Without an ending exactly 256 bytes are due, and the LF among them can only be the one
    // written as \x0a.
    window->LineEnd->setCurrentText(QStringLiteral("none"));
    window->textBox1->setPlainText(everyByteEscaped());
    QCOMPARE(sendAndRead(256), everyByte());
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->isEnabled(); }, WaitMs));
    // toUpper also changes the x of each escape; the replacement turns it back, so only the digits
    // differ from the first send: \x0a becomes \x0A.
    window->textBox1->setPlainText(
        everyByteEscaped().toUpper().replace(QStringLiteral("\\X"), QStringLiteral("\\x")));
    QCOMPARE(sendAndRead(256), everyByte());
}

// Line and character count from 1, and the character is where the backslash stands. The quoted
// piece holds \x and up to two characters after it, whatever they are, so "\\x4g" is quoted whole
// and "\\x4" as far as it goes.
void SendTest::badEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fault");

    QTest::newRow("\\x and a letter")
        << "AT\\xZ1"
        << "\\xZ1 is not \\x and two hex digits (line 1, character 3)";
    QTest::newRow("\\x and one digit at the end")
        << "\\x4"
        << "\\x4 is not \\x and two hex digits (line 1, character 1)";
    QTest::newRow("\\x and one digit, then text")
        << "\\x4g"
        << "\\x4g is not \\x and two hex digits (line 1, character 1)";
    QTest::newRow("\\x alone") << "\\x"
                               << "\\x is not \\x and two hex digits (line 1, character 1)";
    QTest::newRow("a lone \\ at the end")
        << "ab\\"
        << "A lone \\ at the end of the line (line 1, character 3)";
    QTest::newRow("a lone \\ at the end of a line")
        << "ok\nab\\\nok"
        << "A lone \\ at the end of the line (line 2, character 3)";
    QTest::newRow("unknown escape") << "\\q"
                                    << "\\q is no escape (line 1, character 1)";
    // Of the digits only 0 makes an escape on its own; there is no octal form.
    QTest::newRow("an octal escape") << "\\1"
                                     << "\\1 is no escape (line 1, character 1)";
    // The position counts characters as typed, not bytes made: \x41 takes four and \r two, so \e
    // starts at character 7, although only two bytes come before it.
    QTest::newRow("after good ones") << "\\x41\\r\\e"
                                     << "\\e is no escape (line 1, character 7)";
}

void SendTest::badEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, fault);
    for (const LineEnding ending :
         {LineEnding::LF, LineEnding::CR, LineEnding::CRLF, LineEnding::None}) {
        const SendBytes made = makeSendBytes(text, ending, true);
        QVERIFY(!made.ok());
        QCOMPARE(made.fault, fault);
        // The valid part in front of the fault is not handed out either, so a caller cannot send
        // half a text by mistake.
        QCOMPARE(made.bytes, QByteArray());
    }
    // Without escapes the text is only text.
    QVERIFY(makeSendBytes(text, LineEnding::LF, false).ok());
}

void SendTest::badEscapeRefusesSend()
{
    openPort();
    window->Escapes->setChecked(true);
    const QString text = QStringLiteral("AT\nAT\\xZ1");
    window->textBox1->setPlainText(text);
    // Clicked directly, because this send must put nothing on the line and there is no count of
    // bytes to read.
    QTest::mouseClick(window->button3, Qt::LeftButton);
    // The status line carries the short message and its tool tip the exact place, so both are
    // checked.
    QCOMPARE(window->textBox3->text(), QStringLiteral("Escape not valid"));
    QCOMPARE(window->textBox3->toolTip(),
             QStringLiteral("\\xZ1 is not \\x and two hex digits (line 2, character 3)"));
    // Nothing may arrive within 200 ms, not even the good first line "AT".
    QCOMPARE(device->readAll(200), QByteArray());
    // The box keeps the text as typed, ready to be mended; the send is not remembered.
    QCOMPARE(window->textBox1->toPlainText(), text);
    QVERIFY(window->button3->isEnabled());
    QVERIFY(window->textBox1->isEnabled());
    QCOMPARE(window->sendHistory.size(), 0);

    // Mended, it goes out.
    window->textBox1->setPlainText(QStringLiteral("AT\nAT\\x21"));
    // \x21 is the exclamation mark, so the seven bytes are AT, LF, AT, ! and the LF of the ending.
    QCOMPARE(sendAndRead(7), QByteArray("AT\nAT!\n"));
}

void SendTest::ctrlEnterSends_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier);
    // The keypad key has its own key code and also carries KeypadModifier, so a handler that
    // compares the modifiers with Ctrl alone would miss it.
    QTest::newRow("Ctrl+Enter on the keypad")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier);
}

void SendTest::ctrlEnterSends()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QVERIFY(window->button3->toolTip().contains(u"Ctrl+Enter"));
    openPort();
    window->LineEnd->setCurrentText(QStringLiteral("CR LF"));
    typeIntoBox(QStringLiteral("AT"));
    QTest::keyClick(window->textBox1, Qt::Key(key), modifiers);
    // The first read waits for the four expected bytes; the second collects whatever comes in the
    // next 100 ms. A key that sent twice, or also put a break into the box before sending, would
    // show up here as extra bytes.
    QCOMPARE(device->read(4, WaitMs) + device->readAll(100), QByteArray("AT\r\n"));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->isEnabled(); }, WaitMs));
    QCOMPARE(window->textBox1->toPlainText(), QString());
}

void SendTest::enterStartsNewLine()
{
    openPort();
    typeIntoBox(QStringLiteral("AT"));
    QTest::keyClick(window->textBox1, Qt::Key_Return);
    // Both Enter keys are pressed without Ctrl, and each adds one break, which leaves an empty
    // line between the two commands.
    QTest::keyClick(window->textBox1, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(window->textBox1, QStringLiteral("ATI"));
    QCOMPARE(window->textBox1->toPlainText(), QStringLiteral("AT\n\nATI"));
    QCOMPARE(device->readAll(200), QByteArray());
    // Closed, Ctrl+Enter sends nothing.
    window->button9_Click();
    QTest::keyClick(window->textBox1, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(device->readAll(100), QByteArray());
}

void SendTest::keyboardBackAfterSend()
{
    window->show();
    // Qt reports a focus widget only while one of the program's windows is active, so the focus
    // checks below would mean nothing before this point.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    openPort();
    QPlainTextEdit *box = window->textBox1;
    typeIntoBox(QStringLiteral("AT"));
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // Disabled while the send goes out, the box loses the keyboard...
    QVERIFY(!box->isEnabled());
    QVERIFY(QApplication::focusWidget() != box);
    QCOMPARE(device->read(3, WaitMs), QByteArray("AT\n"));
    // ...and has it back once the send has ended, so Up brings the command back at once.
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // The key goes to whatever widget has the focus, not to the box by name, so the step also
    // proves that the keyboard really is back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("AT"));

    // Sent by a click on Send, the keyboard stays where the click left it.
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(3, WaitMs), QByteArray("AT\n"));
    // The send's end, which enables the box, is where the keyboard would be moved.
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(QApplication::focusWidget() != box);
}

// Steps on a history: "add:TEXT" is a send, "back:SHOWN" and "forward:SHOWN" walk with SHOWN in
// the box, expecting the text named after "=" ("-" for no move).
void SendTest::history_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("empty history") << QStringList{"back:typed=-", "forward:typed=-"};
    // "back:=three" walks back from an empty box. "forward:three=" expects the empty draft again,
    // which is a move to an empty text and not the same as "-", where no move takes place.
    QTest::newRow("back and forward")
        << QStringList{"add:one",           "add:two",        "add:three",  "back:=three",
                       "back:three=two",    "back:two=one",   "back:one=-", "forward:one=two",
                       "forward:two=three", "forward:three=", "forward:=-"};
    QTest::newRow("the text being typed is the newest")
        << QStringList{"add:one", "back:half typed=one", "forward:one=half typed"};
    // An edited entry comes back edited on the same walk: "two edited" is handed over with the
    // step back to "one" and returned by the step forward, and after it the draft.
    QTest::newRow("edits kept while walking") << QStringList{"add:one",
                                                             "add:two",
                                                             "back:draft=two",
                                                             "back:two edited=one",
                                                             "forward:one=two edited",
                                                             "forward:two edited=draft"};
    // Walking back to "one" and sending it changed adds a new entry. The old one keeps its sent
    // text, so the second step back finds "one".
    QTest::newRow("edits dropped by a send, entries unchanged") << QStringList{
        "add:one", "back:=one", "add:one edited", "back:=one edited", "back:one edited=one"};
    QTest::newRow("a repeat kept once")
        << QStringList{"add:AT", "add:AT", "add:AT", "back:=AT", "back:AT=-"};
    // Only a repeat of the newest entry is merged. With another text in between, the same text is
    // stored twice and the walk meets it twice.
    QTest::newRow("a repeat of an older one kept") << QStringList{
        "add:AT", "add:ATI", "add:AT", "back:=AT", "back:AT=ATI", "back:ATI=AT", "back:AT=-"};
    QTest::newRow("an empty send is not kept")
        << QStringList{"add:AT", "add:", "back:=AT", "back:AT=-"};
    QTest::newRow("several lines are one entry") << QStringList{"add:AT\nATI", "back:=AT\nATI"};
}

void SendTest::history()
{
    QFETCH(QStringList, steps);
    SendHistory history;
    for (const QString &step : steps) {
        // The first colon ends the kind of step, so the text after it may hold colons of its own.
        const qsizetype colon = step.indexOf(u':');
        const QString kind = step.left(colon);
        const QString rest = step.mid(colon + 1);
        if (kind == u"add") {
            history.add(rest);
            continue;
        }
        // The last equals sign separates the two texts, so the shown text may contain one but the
        // expected text may not. "back:three=two" shows "three" and expects "two".
        const qsizetype equals = rest.lastIndexOf(u'=');
        const QString shown = rest.left(equals);
        const QString expected = rest.mid(equals + 1);
        const auto got = kind == u"back" ? history.back(shown) : history.forward(shown);
        // "-" is taken for no move and cannot be expected as a text. In the other branch a missing
        // result reads "(none)", so it can't pass for an expected empty text.
        if (expected == u"-")
            QVERIFY2(!got, qPrintable(step + QStringLiteral(" gave ") + got.value_or(QString())));
        else
            QCOMPARE(got.value_or(QStringLiteral("(none)")), expected);
    }
}

void SendTest::historyKeepsHundred()
{
    SendHistory history;
    for (int i = 1; i <= 150; ++i)
        history.add(QString::number(i));
    // Compared with the constant and then with the plain number, so changing Capacity fails the
    // test until the number here is changed as well.
    QCOMPARE(history.size(), SendHistory::Capacity);
    QCOMPARE(history.size(), 100);
    QString shown;
    QStringList walked;
    // Each text found is passed back as the one shown, so no step counts as an edit. The loop ends
    // when nothing older is left. Of 150 entries the oldest 50 are gone, which leaves 150 down to
    // 51.
    while (const auto text = history.back(shown)) {
        shown = *text;
        walked << shown;
    }
    QCOMPARE(walked.size(), 100);
    QCOMPARE(walked.first(), QStringLiteral("150"));
    QCOMPARE(walked.last(), QStringLiteral("51"));
}

// Two sends leave "line one\nline two" as the newest entry and "first" behind it, and "draft" is
// typed but not sent. The key presses then walk over these three texts, and each step depends on
// the text and cursor the one before it left.
void SendTest::historyKeys()
{
    openPort();
    // The count of bytes includes the LF of the default ending, hence 6 for "first". The wait for
    // the box is needed because keys typed while it is disabled would be lost.
    auto sendTyped = [&](const QString &text, qsizetype bytes) {
        typeIntoBox(text);
        QTest::keyClick(window->textBox1, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!device->read(bytes, WaitMs).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return window->textBox1->isEnabled(); }, WaitMs));
        QCOMPARE(window->textBox1->toPlainText(), QString());
    };
    sendTyped(QStringLiteral("first"), 6);
    window->textBox1->setPlainText(QStringLiteral("line one\nline two"));
    QTest::mouseClick(window->button3, Qt::LeftButton);
    QCOMPARE(device->read(18, WaitMs), QByteArray("line one\nline two\n"));
    QVERIFY(QTest::qWaitFor([&] { return window->textBox1->isEnabled(); }, WaitMs));

    QPlainTextEdit *box = window->textBox1;
    box->setFocus();
    typeIntoBox(QStringLiteral("draft"));
    // Up on the (only) line: the last text sent, cursor at its end.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("line one\nline two"));
    // The cursor position decides what the next Up does: from the end of the text it stands on the
    // second line, with one line still above it.
    QCOMPARE(box->textCursor().position(), int(box->toPlainText().size()));
    // Up on its second line only moves the cursor; on the first it goes further back.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("line one\nline two"));
    QCOMPARE(box->textCursor().blockNumber(), 0);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("first"));
    // Nothing older: the box stays.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("first"));
    // Ctrl+Down anywhere goes forward; Down on the last line too.
    QTest::keyClick(box, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), QStringLiteral("line one\nline two"));
    // From the first line, Down has a line to move to; the second press then starts on the last
    // line and walks forward to the draft.
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->toPlainText(), QStringLiteral("line one\nline two"));
    QCOMPARE(box->textCursor().blockNumber(), 1);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->toPlainText(), QStringLiteral("draft"));
    // Ctrl+Up from the middle of a text of several lines.
    QTest::keyClick(box, Qt::Key_Up);
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_Down); // the second line: plain Up would only move
    QTest::keyClick(box, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), QStringLiteral("first"));

    // Brought back and sent again, it goes out as it is now.
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(device->read(6, WaitMs), QByteArray("first\n"));
    // Shift+Up selects, as in any text box.
    QVERIFY(QTest::qWaitFor([&] { return box->isEnabled(); }, WaitMs));
    typeIntoBox(QStringLiteral("keep"));
    // After the last send "first" is the newest entry, so a Shift+Up that walked the history would
    // replace "keep" with it.
    QTest::keyClick(box, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(box->toPlainText(), QStringLiteral("keep"));
}

void SendTest::historyWalksWrappedLinesFirst()
{
    openPort();
    // Put into the history directly, so nothing has to be sent and read before the keys are tried.
    window->sendHistory.add(QStringLiteral("older"));
    window->show();
    // The wrapping depends on the box's real width, which is settled only once the window is laid
    // out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QPlainTextEdit *box = window->textBox1;
    box->setFocus();
    // One long line, wrapped in the narrow box: Up walks up its drawn lines before going back.
    const QString longLine = QString(20, u'x') + QString(20, u'y') + QString(20, u'z');
    typeIntoBox(longLine);
    // Makes sure the test can prove something: if the 60 characters fitted on one drawn line, the
    // first Up would rightly go back in the history.
    QVERIFY(box->document()->firstBlock().layout()->lineCount() > 1);
    // Typing left the cursor on the last drawn line. The whole text is a single block, so a rule
    // based on block numbers would take this for the first line and replace the text.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), longLine);
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->toPlainText(), QStringLiteral("older"));
}

// Creates the QApplication the widgets need and runs the private slots. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SendTest)
#include "tst_send.moc"
