#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/FindBar.h"
#include "view/LineParser.h"
#include "view/ReceiveView.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

// The receive view draws what a terminal shows: CR returns to the start of the line, BS moves
// back, while code, the capture and the log keep every byte; the reader's place holds still
// while lines arrive; the font can be fixed-width and zoomed.
class TerminalDrawTest : public QObject {
    Q_OBJECT

private slots:
    void init() { window = makeWindow(); }
    void cleanup() { window.reset(); }

    void drawnLikeATerminal_data();
    void drawnLikeATerminal();
    void coloursStayWithTheirCharacters();
    void movedPiecesKeepTheirKind();
    void tabStops_data();
    void tabStops();
    void lookRestated_data();
    void lookRestated();
    void lineInProgressDrawnLikeATerminal();
    void lineInProgressErasedToItsEnd();
    void holdsStillWhileLinesArrive_data();
    void holdsStillWhileLinesArrive();
    void markerNeverHidesTheMatch();
    void monospaceAndZoom();

private:
    std::unique_ptr<Form1> window;
};

namespace {

QString accessibleText(ReceiveView *view)
{
    return QAccessible::queryAccessibleInterface(view)->textInterface()->text(0, -1);
}

// The point at the middle of row `row` of the view's lines (below the find field when it is
// open), `x` pixels in.
QPoint rowPoint(const ReceiveView &view, int row, int x)
{
    const int height = QFontMetrics(view.font()).height();
    const int top = view.findBar()->isVisible() ? view.findBar()->geometry().bottom() + 2
                                                : view.contentsRect().top() + 1;
    return QPoint(view.contentsRect().left() + 2 + x, top + row * height + height / 2);
}

} // namespace

void TerminalDrawTest::drawnLikeATerminal_data()
{
    QTest::addColumn<QByteArray>("bytes"); // a line's bytes, without the separator
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<QString>("drawn"); // as drawn, read, copied and found (stamp left out)
    QTest::addColumn<QString>("gone");  // text that was overwritten: found nowhere

    auto row = [](const char *name, const QByteArray &bytes, bool stamps, const char *drawn,
                  const char *gone) {
        QTest::newRow(name) << bytes << stamps << QString::fromUtf8(drawn)
                            << QString::fromUtf8(gone);
    };
    row("progress line", "\r 10%\r 37%\r 64%\r100%", true, "100%", "37%");
    row("progress line, CR LF ending", "\r 10%\r 37%\r\r", true, " 37%", "10%");
    row("CR overwrites part", "abcdef\rXY", true, "XYcdef", "ab");
    row("CR overwrites part, no stamps", "abcdef\rXY", false, "XYcdef", "ab");
    // U-Boot's countdown: "%2d " after three BS each time.
    row("countdown", "Hit any key to stop autoboot:  3 \b\b\b 2 \b\b\b 1 \b\b\b 0 ", true,
        "Hit any key to stop autoboot:  0 ", "3");
    // Without the blanks after the digits, each BS goes one column further back.
    row("countdown without blanks", "Hit any key to stop autoboot:  3\b\b\b 2\b\b\b 1\b\b\b 0",
        true, "Hit any key to stop autoboo 0123", "autoboot");
    row("CR at the line end", "abc\r", true, "abc", "");
    row("CR inside a coloured UTF-8 line",
        "\x1b[31mTemp 21\xc2\xb0"
        "C\r\x1b[32mOK",
        true, "OKmp 21°C", "Temp");
    row("BS at the start", "\b\bab", true, "ab", "");
    row("BS at the start, no stamps", "\bab\b\b\bX", false, "Xb", "ab");
    row("BS over a UTF-8 character",
        "21\xc2\xb0"
        "\bC",
        true, "21C", "°");
    row("BS over a 4-byte character", "a\xf0\x9d\x94\xb8\bb", true, "ab", "𝔸");
    // Put beside another byte than before, a lone lead byte is not read as UTF-8 with it.
    row("lone lead byte stays apart", "\xc3Z\b\xa9", true, "Ã©", "é");
    row("controls stay pictures",
        "a\x01"
        "b\rX",
        true, "X\u2401b", "a\u2401");
    row("escape token is one column", "ab\x1b[2Kc\rXY", true, "XY\u241B[2Kc", "ab");
    // A TAB is read as itself; where it is drawn, see tabStops.
    row("tab read as itself", "a\tb", true, "a\tb", "\u2409");
    row("tab passes over what is there", "abcdefghij\r\tX", true, "abcdefghXj", "ij");
    row("tab past the end after CR", "ab\r\tX", true, "ab\tX", "");
    row("tab written over at its end", "a\tb\b\bX", true, "a      Xb", "\t");
    // An erase to the end of the line drops what lies after where the line stands.
    row("erase after a progress line", "\r 10%\r 37%\x1b[K", true, " 37%", "10%");
    row("erase after a shorter state", "\rloading 10%\r 37%\x1b[K", true, " 37%", "loading");
    row("erase after CR", "abcdef\rxy\x1b[K", true, "xy", "cdef");
    row("erase after BS", "abcdef\b\b\b\x1b[K", true, "abc", "def");
    row("erase with 0, then more", "abcdeg\b\b\x1b[0Kx", true, "abcdx", "eg");
    row("erase at the end draws nothing", "abc\x1b[Kdef", false, "abcdef", "\u241B");
    row("erase in a coloured line", "\x1b[31mred\r\x1b[32mok\x1b[K", true, "ok", "red");
    row("other escapes stay tokens", "ab\rX\x1b[1K\x1b[2J\x1b[3D\x1b]0;t\x07", true,
        "X\u241B[1K\u241B[2J\u241B[3D\u241B]0;t\u2407", "ab");
    // A BEL moves nothing, as on a terminal. U-Boot rings it at a Tab with no more to complete;
    // Backspace then takes back what the device erases, not the bell.
    row("bell takes no column", "=> crc32 \x07\x07\b \b\b \b\b \b32 1", true, "=> crc32 1",
        "crc332");
    row("bell before a CR", "ab\x07\rX", true, "Xb", "\u2407");
    row("bell stays where nothing is written over it",
        "ab\x07"
        "c\bX",
        true, "ab\u2407X", "abc");
    // The erase to the end of the screen, which a shell sends after a completed word and after
    // each edit, erases the rest of the line as ESC[K does.
    row("erase to the end of the screen", "cat notes.txt \x1b[J\b\b\b\bxt \x1b[J\b\b\b", true,
        "cat notes.xt ", "txt");
    row("erase to the end of the screen with 0", "abcdef\b\b\b\x1b[0J", true, "abc", "def");
}

void TerminalDrawTest::drawnLikeATerminal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stamps);
    QFETCH(QString, drawn);
    QFETCH(QString, gone);

    window->TimeStamp->setChecked(stamps);
    switchOn(*window);
    feed(*window, "before\n");
    feed(*window, bytes + '\n', 1);
    feed(*window, "after\n");
    ReceiveView *view = window->textBox2;
    const QString stamp = stamps ? QStringLiteral("0>") : QString();

    // Code, the capture (and with it Save Buffer and the log) keep every byte.
    QCOMPARE(view->line(1), stamp + QString::fromLatin1(bytes));
    QCOMPARE(view->text(), stamp + "after\r\n" + stamp + QString::fromLatin1(bytes) + "\r\n" +
                               stamp + "before\r\n");
    QCOMPARE(captured(), stamp.toLatin1() + "before\r\n" + stamp.toLatin1() + bytes + "\r\n" +
                             stamp.toLatin1() + "after\r\n");

    // The reader gets what is drawn: assistive technology, copy, find and the filter.
    QCOMPARE(accessibleText(view),
             stamp + "after\r\n" + stamp + drawn + "\r\n" + stamp + "before\r\n");
    view->setSelection({1, 0}, {1, view->shownLine(1).size()});
    QCOMPARE(view->selectedText(), stamp + drawn + "\n");
    view->setFindText(drawn.trimmed());
    QCOMPARE(view->finder().count(), 1);
    QCOMPARE(view->finder().at(0).line, qint64(1));
    view->setFilter(true);
    QCOMPARE(view->isFiltered(), true);
    if (!gone.isEmpty()) {
        view->setFindText(gone);
        QCOMPARE(view->finder().count(), 0);
    }
}

void TerminalDrawTest::coloursStayWithTheirCharacters()
{
    // Red "Temp 21°C", returned to the start and overwritten by green "OK": the characters
    // that stay keep their colour; the degree sign is still one character.
    switchOn(*window);
    feed(*window, "\x1b[31mTemp 21\xc2\xb0"
                  "C\r\x1b[1;32mOK\n");
    const QStringView shown = window->textBox2->shownLine(0);
    LineParser parser(shown);
    LineParser::Piece piece;
    QString text;
    QList<TextStyle> styles;
    while (parser.next(piece)) {
        text += QString::fromUcs4(&piece.codePoint, 1);
        styles << parser.style();
    }
    QCOMPARE(text, QString::fromUtf8("0>OKmp 21°C"));
    TextStyle green;
    green.applySgr(u"1;32");
    TextStyle red;
    red.applySgr(u"31");
    QCOMPARE(styles.at(0), TextStyle());
    QCOMPARE(styles.at(2), green);
    QCOMPARE(styles.at(3), green);
    for (qsizetype i = 4; i < styles.size(); ++i)
        QCOMPARE(styles.at(i), red);
}

void TerminalDrawTest::movedPiecesKeepTheirKind()
{
    // An ESC that started no sequence, and a UTF-8 lead byte, each get a new neighbour by a BS:
    // they are still drawn as they were, not read together with it.
    switchOn(*window);
    feed(*window, "\x1b[1\x01\bx\n");
    feed(*window, "\xe2\x82Z\b\xac\n");
    auto pieces = [](QStringView line) {
        QString out;
        LineParser parser(line);
        LineParser::Piece piece;
        while (parser.next(piece))
            out += QStringLiteral("%1:%2 ").arg(int(piece.kind)).arg(uint(piece.codePoint), 0, 16);
        return out.trimmed();
    };
    // Kinds: 0 character, 1 control, 2 escape.
    QCOMPARE(pieces(window->textBox2->shownLine(1)),
             QStringLiteral("0:30 0:3e 1:1b 0:5b 0:31 0:78"));
    QCOMPARE(pieces(window->textBox2->shownLine(0)), QStringLiteral("0:30 0:3e 0:e2 0:82 0:ac"));
}

void TerminalDrawTest::tabStops_data()
{
    QTest::addColumn<QByteArray>("bytes");  // a line's bytes, without the separator
    QTest::addColumn<QByteArray>("sameAs"); // its last character is drawn where this one's is
    QTest::addColumn<bool>("monospace");
    QTest::addColumn<bool>("stamps");

    auto row = [](const char *name, const QByteArray &bytes, const QByteArray &sameAs,
                  bool monospace,
                  bool stamps) { QTest::newRow(name) << bytes << sameAs << monospace << stamps; };
    // In Monospace every digit takes a column.
    row("b at column 8", "0\tb", "01234567b", true, false);
    row("X at column 16", "01234567\tX", "0123456701234567X", true, false);
    row("counted from the device text after a stamp", "0\tb", "01234567b", true, true);
    row("two tabs", "01\t\tX", "0123456701234567X", true, false);
    row("tab at a stop", "\tX", "01234567X", true, true);
    row("tab after CR", "012\r\tX\bY", "01234567Y", true, true);
    // In the table's font a column is the average digit: short fields line up.
    row("table font, counted in digits", "0\t\t\t\t\tX", QByteArray("0123456789").repeated(4) + "X",
        false, true);
    row("table font, words", "a\tX", "abcde\tX", false, true);
    row("table font, numbers", "1\tX", "1234567\tX", false, true);
}

void TerminalDrawTest::tabStops()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, sameAs);
    QFETCH(bool, monospace);
    QFETCH(bool, stamps);

    window->TimeStamp->setChecked(stamps);
    ReceiveView *view = window->textBox2;
    view->setMonospace(monospace);
    // Wide enough that each line keeps to one row.
    view->resize(1000, view->height());
    switchOn(*window);
    feed(*window, sameAs + '\n');
    feed(*window, bytes + '\n', 1);
    QCOMPARE(view->lines().receivedCount(), qsizetype(2));

    // Where the middle of a line's last character is: the first point on its row that is
    // taken for the line's end rather than for that character.
    auto lastCharacterMiddle = [&](qsizetype index) {
        const qint64 serial = view->lines().receivedSerial(index);
        const qsizetype end = view->shownLine(index).size();
        for (int x = 0; x < view->width(); ++x) {
            if (view->positionAt(rowPoint(*view, int(index), x)) == TextPosition{serial, end})
                return x;
        }
        return -1;
    };
    const int tabbed = lastCharacterMiddle(0);
    const int other = lastCharacterMiddle(1);
    QVERIFY(tabbed > 0);
    QVERIFY2(qAbs(tabbed - other) <= 1, qPrintable(QStringLiteral("%1 %2").arg(tabbed).arg(other)));
}

void TerminalDrawTest::lookRestated_data()
{
    QTest::addColumn<QString>("parameters"); // an SGR sequence's parameters
    QTest::newRow("default") << "";
    QTest::newRow("every attribute") << "1;2;3;4;7";
    QTest::newRow("8 colours") << "33;41";
    QTest::newRow("bright colours") << "97;100";
    QTest::newRow("256 colours") << "38;5;208;48;5;16";
    QTest::newRow("palette index below 16 in 256 form") << "38;5;9;48;5;3";
    QTest::newRow("24-bit") << "38;2;255;128;0;48;2;0;0;1";
    QTest::newRow("bold red on 24-bit") << "1;31;48;2;1;2;3";
}

void TerminalDrawTest::lookRestated()
{
    // A look put before a character that moved is read back as the same look, whatever the
    // look in force before it.
    QFETCH(QString, parameters);
    TextStyle look;
    look.applySgr(parameters);
    QString sgr;
    look.appendSgr(sgr);
    QVERIFY(sgr.startsWith(QLatin1String("\x1b[")) && sgr.endsWith(QLatin1Char('m')));
    TextStyle read;
    read.applySgr(u"1;4;35;46");
    read.applySgr(QStringView(sgr).mid(2, sgr.size() - 3));
    QCOMPARE(read, look);
}

void TerminalDrawTest::lineInProgressDrawnLikeATerminal()
{
    switchOn(*window);
    ReceiveView *view = window->textBox2;
    feed(*window, "\r 10%\r 37%");
    QCOMPARE(view->pendingLine(), QStringLiteral("0>\r 10%\r 37%"));
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0> 37%"));
    QCOMPARE(view->accessiblePendingLine(), QStringLiteral("0> 37%"));
    feed(*window, "\r 64%");
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0> 64%"));
    // A new line starts afresh; one without CR or BS is drawn as it is.
    feed(*window, "\nabc\rX");
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0>Xbc"));
    QCOMPARE(view->shownLine(0), QStringLiteral("0> 64%"));
    feed(*window, "\nplain");
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0>plain"));
    QCOMPARE(captured(), QByteArray("0>\r 10%\r 37%\r 64%\r\n0>abc\rX\r\n0>plain"));
    // The line in progress is drawn as it reads.
    view->repaint();
}

void TerminalDrawTest::lineInProgressErasedToItsEnd()
{
    // A progress line as it arrives, each state erasing what the one before left.
    switchOn(*window);
    ReceiveView *view = window->textBox2;
    feed(*window, "\rloading\x1b[K");
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0>loading"));
    feed(*window, "\r 37%\x1b[K");
    QCOMPARE(view->shownPendingLine(), QStringLiteral("0> 37%"));
    QCOMPARE(view->accessiblePendingLine(), QStringLiteral("0> 37%"));
    feed(*window, "\r\x1b[0Kdone\tok\n");
    QCOMPARE(view->shownLine(0), QStringLiteral("0>done\tok"));
    QCOMPARE(captured(), QByteArray("0>\rloading\x1b[K\r 37%\x1b[K\r\x1b[0Kdone\tok\r\n"));
}

void TerminalDrawTest::holdsStillWhileLinesArrive_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("press") << "press";
    QTest::newRow("selection") << "selection";
    QTest::newRow("find") << "find";
}

void TerminalDrawTest::holdsStillWhileLinesArrive()
{
    QFETCH(QString, action);

    ReceiveView view;
    QFont font = view.font();
    font.setPointSizeF(12.5);
    font.setBold(true);
    view.setFont(font);
    view.resize(320, 260);
    QString pending = QStringLiteral("in progress");
    qint8 inLine = 1;
    view.setPendingLine(&pending, &inLine);
    for (int i = 0; i < 50; ++i)
        view.prependLine(QStringLiteral("line %1").arg(i));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QVERIFY(view.isFollowing());

    // Row 0 is the line in progress, row 1 the newest line.
    const QPoint pressed = rowPoint(view, 3, 10);
    if (action == QLatin1String("press")) {
        QTest::mousePress(&view, Qt::LeftButton, {}, pressed);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, pressed);
    } else if (action == QLatin1String("selection")) {
        QTest::mousePress(&view, Qt::LeftButton, {}, pressed);
        QTest::mouseMove(&view, rowPoint(view, 4, 40));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, rowPoint(view, 4, 40));
        QVERIFY(!view.selection().isEmpty());
    } else {
        view.openFind();
        view.setFindText(QStringLiteral("line 46"));
        QCOMPARE(view.currentMatchNumber(), qsizetype(1));
    }
    QVERIFY(!view.isFollowing());
    // Held, the view shows its scroll bar, which narrows the lines: read it after that.
    QTRY_VERIFY_WITH_TIMEOUT(view.scrollBar()->isVisible(), 10000);
    const int rows =
        (view.height() - rowPoint(view, 0, 0).y() - 10) / QFontMetrics(view.font()).height();
    QList<TextPosition> under;
    for (int row = 0; row < rows; ++row)
        under << view.positionAt(rowPoint(view, row, 10));
    const int gapBottom = rowPoint(view, 1, 0).y() - QFontMetrics(view.font()).height() / 2;
    const QRect below(0, gapBottom, 40, view.height() - gapBottom - 4);
    const QImage shown = view.grab(below).toImage();
    const QString selected = view.selectedText();

    // The line in progress ends, then 999 more arrive.
    const qint64 ended = view.lines().end();
    view.prependLine(pending);
    pending.clear();
    inLine = 0;
    for (int i = 0; i < 999; ++i)
        view.prependLine(QStringLiteral("arrived %1").arg(i));
    // The marker counts them after the throttled repaint.
    QTRY_COMPARE_WITH_TIMEOUT(view.newLinesMarker()->text(), QStringLiteral("1000 new lines"),
                              10000);

    // Every row shows what it showed; the rows of the line that was in progress show the line
    // it became.
    QCOMPARE(view.positionAt(rowPoint(view, 0, 10)).line, ended);
    for (int row = 1; row < rows; ++row)
        QCOMPARE(view.positionAt(rowPoint(view, row, 10)), under.at(row));
    QCOMPARE(view.grab(below).toImage(), shown);
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(view.newLineCount(), qsizetype(1000));
    QVERIFY(view.newLinesMarker()->isVisible());
    QCOMPARE(view.newLinesMarker()->text(), QStringLiteral("1000 new lines"));
    if (action == QLatin1String("find"))
        QCOMPARE(view.currentMatchNumber(), qsizetype(1));

    // Home goes to the newest line and follows again.
    QTest::keyClick(&view, Qt::Key_Home);
    QVERIFY(view.isFollowing());
    QCOMPARE(view.topLine(), view.lines().end() - 1);
}

void TerminalDrawTest::markerNeverHidesTheMatch()
{
    ReceiveView view;
    view.resize(320, 200);
    for (int i = 0; i < 50; ++i)
        view.prependLine(QStringLiteral("line %1").arg(i));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The newest line matches: it is on top, where the marker shows.
    view.openFind();
    view.setFindText(QStringLiteral("line 49"));
    QVERIFY(!view.isFollowing());
    for (int i = 0; i < 10; ++i)
        view.prependLine(QStringLiteral("arrived %1").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(view.newLinesMarker()->isVisible(), 10000);
    QCOMPARE(view.newLinesMarker()->text(), QStringLiteral("10 new lines"));
    const TextPosition at = view.positionAt(view.newLinesMarker()->geometry().center());
    QVERIFY(at.isValid());
    QVERIFY(at.line != 49);
    const QPoint match = rowPoint(view, 0, 20);
    QCOMPARE(view.positionAt(match).line, qint64(49));
    QVERIFY(!view.newLinesMarker()->geometry().contains(match));
    // A second match to go to, further down, and back: still clear of the marker.
    view.findOlder();
    view.findNewer();
    QVERIFY(!view.newLinesMarker()->geometry().contains(match));
}

void TerminalDrawTest::monospaceAndZoom()
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    ReceiveView *view = window->textBox2;
    view->setFocus();
    const QFont table = view->font();
    QCOMPARE(table.pointSizeF(), 12.5);
    QVERIFY(table.bold());
    QVERIFY(!view->isMonospace());

    // The menu offers it with its shortcut.
    QAction *monospace = view->fontActions().at(0);
    QCOMPARE(monospace->text(), QStringLiteral("Monospace"));
    QVERIFY(monospace->isCheckable());
    QCOMPARE(monospace->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));

    QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(view->isMonospace());
    QVERIFY(monospace->isChecked());
    QCOMPARE(view->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(view->font().pointSizeF(), 12.5);
    // Every printable ASCII character takes one width. The font's fixed-pitch flag is no
    // measure: fontconfig leaves it unset for some monospace fonts (Noto Sans Mono).
    const QFontMetricsF metrics(view->font());
    const qreal advance = metrics.horizontalAdvance(u'M');
    QVERIFY(advance > 0);
    for (char16_t ch = 0x20; ch < 0x7f; ++ch)
        QVERIFY2(metrics.horizontalAdvance(QChar(ch)) == advance,
                 qPrintable(QStringLiteral("'%1' is %2 wide, M %3")
                                .arg(QChar(ch))
                                .arg(metrics.horizontalAdvance(QChar(ch)))
                                .arg(advance)));

    // Zoom: keys and Ctrl+wheel, a point a step, within bounds; Ctrl+0 back.
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(view->font().pointSizeF(), 13.5);
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(view->font().pointSizeF(), 14.5);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->font().pointSizeF(), 13.5);
    QWheelEvent wheel(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QCOMPARE(view->font().pointSizeF(), 15.5);
    QCOMPARE(view->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    for (int i = 0; i < 60; ++i)
        view->zoomBy(1);
    QCOMPARE(view->font().pointSizeF(), 48.0);
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->font().pointSizeF(), 6.0);
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->font().pointSizeF(), 12.5);

    // Off again: the table's font.
    QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!view->isMonospace());
    QCOMPARE(view->font(), table);

    // Lines drawn at another size still read and hit the same.
    switchOn(*window);
    feed(*window, "abc\rX\n");
    view->zoomBy(4);
    view->repaint();
    QCOMPARE(view->positionAt(QPointF(3, 3 + view->fontMetrics().height() / 2)).line, qint64(0));
}

QTEST_MAIN(TerminalDrawTest)
#include "tst_terminaldraw.moc"
