/*
 * Feeds strings of terminal output to a TerminalScreen and checks the state that results: row
 * texts, cells, wrap marks, scrollback, cursor, answers and key bytes. Some tests compare with
 * literals from a data table; others feed the same bytes whole and in pieces to two screens and
 * compare their dumps from everything(), so a parser that loses its place between feeds shows up.
 * Rows go by a running serial: firstRow() up to screenTop() is the scrollback, screenTop() up to
 * endRow() the grid. takeAnswers() and takeChanged() hand over what has gathered and reset it, so
 * the order of calls matters. Random input comes from fixed seeds.
 */
#include "view/TerminalScreen.h"

#include <QtTest>
#include <random>

using namespace Tervane;
using Cell = TerminalScreen::Cell;

namespace {

// Gives one entry for each grid row, scrollback left out. Trailing blanks are not in the texts, so
// a blank row is "" and "ab" stands for two letters followed by empty columns.
QStringList screenTexts(const TerminalScreen &screen)
{
    QStringList out;
    // The loop runs over serials, not grid rows: once one row has scrolled away, the top of the
    // grid is serial 1.
    for (qint64 row = screen.screenTop(); row < screen.endRow(); ++row)
        out << screen.rowText(row);
    return out;
}

// Every kept row, cell by cell, with its wrap mark, and the cursor: what a view could show.
QString everything(const TerminalScreen &screen)
{
    QString out;
    // One vector serves for all rows, as readRow() replaces what it holds.
    std::vector<Cell> cells;
    // Starting at the oldest kept row makes a difference in the scrollback count, even with the
    // same grid.
    for (qint64 row = screen.firstRow(); row < screen.endRow(); ++row) {
        screen.readRow(row, cells);
        // The serial goes into the dump, so two screens with equal texts that scrolled a different
        // number of times still differ.
        out += QString::number(row) + (screen.rowContinues(row) ? u'+' : u' ');
        // The casts pick the numeric forms of arg(), so an X is written as 58, its code in hex,
        // and control or odd characters stay readable in a failure message. Rows with a different
        // number of cells give dumps of different length.
        for (const Cell &cell : cells)
            out += QStringLiteral("%1/%2.%3.%4/%5.%6.%7/%8/%9 ")
                       .arg(quint32(cell.ch), 0, 16)
                       .arg(int(cell.foreground.kind))
                       .arg(cell.foreground.index)
                       .arg(cell.foreground.rgb, 0, 16)
                       .arg(int(cell.background.kind))
                       .arg(cell.background.index)
                       .arg(cell.background.rgb, 0, 16)
                       .arg(cell.attrs)
                       .arg(cell.width);
        out += u'\n';
    }
    out += QStringLiteral("cursor %1,%2 %3 %4\n")
               .arg(screen.cursor().x())
               .arg(screen.cursor().y())
               .arg(screen.cursorVisible())
               .arg(screen.altScreen());
    return out;
}

// Hands over one byte per call, so "ESC [ 3 ; 4 H" takes six calls and the screen has to keep its
// parser state between them. The pointer is to the loop's own copy of the byte and holds only for
// the length of the call.
void feedByteByByte(TerminalScreen &screen, const QByteArray &bytes)
{
    for (char byte : bytes)
        screen.feed(&byte, 1);
}

// A full-screen editor's session: the alternate screen, a scroll region, colours, the status
// row in reverse, the cursor hidden while drawing, insert and delete, UTF-8, wide characters
// and line drawing, then back to the main screen.
QByteArray editorSession()
{
    QByteArray out = "$ vi notes.txt\r\n";
    // Enters the alternate screen, pushes the window title, turns on application cursor keys and
    // keypad, homes, clears and hides the cursor.
    out += "\x1b[?1049h\x1b[22;0;0t\x1b[?1h\x1b=\x1b[H\x1b[2J\x1b[?25l";
    // Rows 1 to 23 get text and row 24 is left for the status. CUP counts from 1, while cursor()
    // counts from 0.
    for (int row = 1; row <= 23; ++row) {
        out += "\x1b[" + QByteArray::number(row) + ";1H";
        if (row <= 5)
            out += "\x1b[33m" + QByteArray::number(row) + "\x1b[m line " + QByteArray::number(row) +
                   " caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87";
        else
            out += "\x1b[1;34m~\x1b[0m";
    }
    // Reverse goes off before the EL, so the erased rest of the row does not belong to the
    // reversed text.
    out += "\x1b[24;1H\x1b[7m\"notes.txt\" 5L, 120B\x1b[27m\x1b[K";
    out += "\x1b[1;1H\x1b[?25h";
    // No scroll region is set yet, so the line inserted at row 3 pushes all rows below it down,
    // and the status row goes off the bottom.
    out += "\x1b[?25l\x1b[3;1H\x1b[L\x1b[38;2;200;100;50mnew line\x1b[39m\x1b[?25h";
    out += "\x1b[2;5H\x1b[3P\x1b[2@ab\x1b[4;3H\x1b[1K";
    // With the region on rows 1 to 23, the two line feeds at row 23 scroll those rows up twice and
    // leave row 24 alone. The last sequence gives the region back its full height.
    out += "\x1b[1;23r\x1b[23;1H\n\n\x1b[38;5;208mscrolled \xf0\x9f\x98\x80\x1b[m\x1b[r";
    // While line drawing is on, lqqk and mqqj are the top and bottom of a box and x its sides; ESC
    // ( B brings back plain letters.
    out += "\x1b(0\x1b[10;10Hlqqk\x1b[11;10Hx  x\x1b[12;10Hmqqj\x1b(B";
    // splitAnywhere() finds the middle of the session by searching for the first bytes of this
    // string, so the two must change together. They must also stay unique in the session.
    out += "\x1b[24;1H\x1b[2K:wq\r\x1b[?25l\x1b[?1l\x1b>\x1b[?1049l\x1b[?25h";
    // Leaving the alternate screen put the cursor back below the first prompt, so this text lands
    // on the second row of the main screen.
    out += "$ echo \x1b[41;97mdone\x1b[0m\r\n$ ";
    return out;
}

} // namespace

// The class has no fields: each test builds its own screens, so they can run alone or in another
// order. Qt Test runs the private slots, and a slot whose name ends in _data fills the table for
// the test it is named after.
class TerminalScreenTest : public QObject {
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void colours_data();
    void colours();
    void wideCharacter();
    void answers();
    void answersFollowResize();
    void scrollbackBounded();
    void scrollbackKeepsWrapsAndLooks();
    void resizeGivesRowsBack();
    void resizeKeepsWrapMarks();
    void wrapMarksOutlastModes_data();
    void wrapMarksOutlastModes();
    void splitAnywhere();
    void arbitraryBytes_data();
    void arbitraryBytes();
    void resizeKeepsCursorInside();
    void keyBytes_data();
    void keyBytes();
    void paste();
    void clearResets();
    void clearEndsASequenceCut_data();
    void clearEndsASequenceCut();
    void changed();
};

// Each row gives the bytes, the grid width, the expected texts, the cursor as a point of column
// and row counted from 0, and the grid rows whose text runs on into the next. Column names and
// types have to match the QFETCH lines in sequences().
void TerminalScreenTest::sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QList<int>>("continuing");

    const QList<int> none;
    // The grid is 5 rows of 10 columns but where a row says otherwise.
    QTest::newRow("text and CR LF") << QByteArray("ab\r\ncd") << 10
                                    << QStringList{"ab", "cd", "", "", ""} << QPoint(2, 1) << none;
    // CUP takes row 3, column 4 counted from 1, which is point (3, 2). Writing X there moves the
    // cursor on to (4, 2).
    QTest::newRow("CUP") << QByteArray("\x1b[3;4HX") << 10 << QStringList{"", "", "   X", "", ""}
                         << QPoint(4, 2) << none;
    // The Z fills the last column and the cursor stays on it at 9, not 10: the wrap waits for the
    // next character.
    QTest::newRow("CUP past the grid stops at its edge")
        << QByteArray("\x1b[99;99HZ") << 10 << QStringList{"", "", "", "", "         Z"}
        << QPoint(9, 4) << none;
    // X and Y both land in column 0. Of the two backspaces after Y the first goes from 1 to 0 and
    // the second has nowhere to go, so Z lands in column 0 too.
    QTest::newRow("CR and BS") << QByteArray("abcd\rX\bY\b\bZ") << 10
                               << QStringList{"Zbcd", "", "", "", ""} << QPoint(1, 0) << none;
    QTest::newRow("ED below") << QByteArray("aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J") << 10
                              << QStringList{"aaaa", "bb", "", "", ""} << QPoint(2, 1) << none;
    // The cursor's own cell is erased as well: with the cursor in column 2, columns 0 to 2 go and
    // the fourth b stays.
    QTest::newRow("ED above") << QByteArray("aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[1J") << 10
                              << QStringList{"", "   b", "cccc", "", ""} << QPoint(2, 1) << none;
    // ED clears the cells but does not home the cursor, which stays where the b's ended.
    QTest::newRow("ED all") << QByteArray("aaaa\r\nbbbb\x1b[2J") << 10
                            << QStringList{"", "", "", "", ""} << QPoint(4, 1) << none;
    QTest::newRow("EL right") << QByteArray("abcdefgh\x1b[4G\x1b[K") << 10
                              << QStringList{"abc", "", "", "", ""} << QPoint(3, 0) << none;
    QTest::newRow("EL left") << QByteArray("abcdefgh\x1b[4G\x1b[1K") << 10
                             << QStringList{"    efgh", "", "", "", ""} << QPoint(3, 0) << none;
    QTest::newRow("EL all") << QByteArray("abcdefgh\x1b[4G\x1b[2K") << 10
                            << QStringList{"", "", "", "", ""} << QPoint(3, 0) << none;
    // ECH blanks three cells in place and efgh stays in its columns, where DCH would pull it left.
    QTest::newRow("ECH") << QByteArray("abcdefgh\x1b[2G\x1b[3X") << 10
                         << QStringList{"a   efgh", "", "", "", ""} << QPoint(1, 0) << none;
    QTest::newRow("ICH") << QByteArray("abcdef\x1b[3G\x1b[2@") << 10
                         << QStringList{"ab  cdef", "", "", "", ""} << QPoint(2, 0) << none;
    QTest::newRow("ICH pushes off the edge")
        << QByteArray("abcdefghij\x1b[1G\x1b[3@") << 10 << QStringList{"   abcdefg", "", "", "", ""}
        << QPoint(0, 0) << none;
    QTest::newRow("DCH") << QByteArray("abcdef\x1b[3G\x1b[2P") << 10
                         << QStringList{"abef", "", "", "", ""} << QPoint(2, 0) << none;
    QTest::newRow("IL") << QByteArray("1\r\n2\r\n3\x1b[2;1H\x1b[L") << 10
                        << QStringList{"1", "", "2", "3", ""} << QPoint(0, 1) << none;
    QTest::newRow("DL") << QByteArray("1\r\n2\r\n3\x1b[1;1H\x1b[M") << 10
                        << QStringList{"2", "3", "", "", ""} << QPoint(0, 0) << none;
    QTest::newRow("LF at the bottom scrolls")
        << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6") << 10 << QStringList{"2", "3", "4", "5", "6"}
        << QPoint(1, 4) << none;
    // The fourth line feed comes with the cursor on row 3, the bottom of the region. Rows 1 to 3
    // move up, a is lost, and top and bot outside the region stay.
    QTest::newRow("scroll region: LF at its bottom scrolls the region only")
        << QByteArray("top\x1b[5;1Hbot\x1b[2;4r\x1b[2;1Ha\r\nb\r\nc\r\nd") << 10
        << QStringList{"top", "b", "c", "d", "bot"} << QPoint(1, 3) << none;
    // RI on the region's first row moves 2 and 3 down one row. The 4 falls off the region's bottom
    // and the 5 below it is untouched.
    QTest::newRow("scroll region: RI at its top scrolls down")
        << QByteArray("1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2;1H\x1bMx") << 10
        << QStringList{"1", "x", "2", "3", "5"} << QPoint(1, 1) << none;
    // SU by two leaves 3 on row 0, then SD by one moves it to row 1. The rows move under the
    // cursor, which stays at (1, 2).
    QTest::newRow("SU and SD") << QByteArray("1\r\n2\r\n3\x1b[2S\x1b[1T") << 10
                               << QStringList{"", "3", "", "", ""} << QPoint(1, 2) << none;
    // Default stops are 8 columns apart: b lands in column 8, c in column 16.
    QTest::newRow("HT to the default stops")
        << QByteArray("a\tb\tc") << 20 << QStringList{"a       b       c", "", "", "", ""}
        << QPoint(17, 0) << none;
    QTest::newRow("HT stops at the last column")
        << QByteArray("a\t\t\t\tb") << 20 << QStringList{"a                  b", "", "", "", ""}
        << QPoint(19, 0) << none;
    // With all stops cleared and one set in column 3, the first tab reaches it. The second finds
    // no stop and goes to the last column, 19.
    QTest::newRow("HTS after TBC all")
        << QByteArray("\x1b[3g\x1b[4G\x1bH\r\tX\tY") << 20
        << QStringList{"   X               Y", "", "", "", ""} << QPoint(19, 0) << none;
    // Clearing the stop in column 8 lets the tab from column 0 run on to 16.
    QTest::newRow("TBC at the cursor")
        << QByteArray("\x1b[9G\x1b[0g\r\tX") << 20
        << QStringList{"                X", "", "", "", ""} << QPoint(17, 0) << none;
    QTest::newRow("auto-wrap marks the row")
        << QByteArray("abcdefghijKLM") << 10 << QStringList{"abcdefghij", "KLM", "", "", ""}
        << QPoint(3, 1) << QList<int>{0};
    QTest::newRow("auto-wrap over two rows")
        << QByteArray("x\r\nabcdefghijKLMNOPQRSTuv") << 10
        << QStringList{"x", "abcdefghij", "KLMNOPQRST", "uv", ""} << QPoint(2, 3)
        << QList<int>{1, 2};
    // The letters are written on row 4, then K needs a new row and the grid scrolls. The mark has
    // to travel with its row, so it is found on row 3.
    QTest::newRow("auto-wrap with a scroll")
        << QByteArray("1\r\n2\r\n3\r\n4\r\nabcdefghijK") << 10
        << QStringList{"2", "3", "4", "abcdefghij", "K"} << QPoint(1, 4) << QList<int>{3};
    // The colour change arrives while the wrap is still waiting at the right edge, and must not
    // cancel it.
    QTest::newRow("auto-wrap across a colour change")
        << QByteArray("abcdefghij\x1b[31mK") << 10 << QStringList{"abcdefghij", "K", "", "", ""}
        << QPoint(1, 1) << QList<int>{0};
    // A CR cancels the waiting wrap, so a row that is merely full is not taken for one that runs
    // on.
    QTest::newRow("a full row then CR LF does not continue")
        << QByteArray("abcdefghij\r\nK") << 10 << QStringList{"abcdefghij", "K", "", "", ""}
        << QPoint(1, 1) << none;
    // Erasing the whole row takes its mark away, as its text no longer leads into the K below.
    QTest::newRow("a wrapped row written over does not continue")
        << QByteArray("abcdefghijK\x1b[1;1H\x1b[2K") << 10 << QStringList{"", "K", "", "", ""}
        << QPoint(0, 0) << none;
    QTest::newRow("the last column then a move down does not continue")
        << QByteArray("\x1b[1;10HA\x1b[2;2HB") << 10 << QStringList{"         A", " B", "", "", ""}
        << QPoint(2, 1) << none;
    QTest::newRow("auto-wrap from the last column reached by CUP")
        << QByteArray("\x1b[2;10Hab") << 10 << QStringList{"", "         a", "b", "", ""}
        << QPoint(1, 2) << QList<int>{1};
    // The alternate screen starts with the cursor at (1, 1), so its 21 letters fill 9, 10 and 2
    // cells and wrap on rows 1 and 2. Neither mark may show on the main screen, which has only its
    // own on row 0.
    QTest::newRow("the alternate screen keeps the main screen's wrap marks")
        << QByteArray("abcdefghijK\x1b[?1049hABCDEFGHIJKLMNOPQRSTU\x1b[?1049l") << 10
        << QStringList{"abcdefghij", "K", "", "", ""} << QPoint(1, 1) << QList<int>{0};
    QTest::newRow("the alternate screen's own wrap marks")
        << QByteArray("abcdefghijK\x1b[?1049h\x1b[3;1HABCDEFGHIJKL") << 10
        << QStringList{"", "", "ABCDEFGHIJ", "KL", ""} << QPoint(2, 3) << QList<int>{2};
    QTest::newRow("a wrapped row moves with IL")
        << QByteArray("abcdefghijK\x1b[1;1H\x1b[2L") << 10
        << QStringList{"", "", "abcdefghij", "K", ""} << QPoint(0, 0) << QList<int>{2};
    QTest::newRow("a wrapped row moves with DL")
        << QByteArray("x\r\ny\r\nabcdefghijK\x1b[1;1H\x1b[2M") << 10
        << QStringList{"abcdefghij", "K", "", "", ""} << QPoint(0, 0) << QList<int>{0};
    // The j, K, L and M all go into column 9, each over the one before, and the M is left.
    QTest::newRow("auto-wrap off writes over the last column")
        << QByteArray("\x1b[?7labcdefghijKLM") << 10 << QStringList{"abcdefghiM", "", "", "", ""}
        << QPoint(9, 0) << none;
    QTest::newRow("alternate screen restores the main one")
        << QByteArray("main\r\nrow\x1b[?1049h\x1b[Halt\r\nscreen\x1b[?1049l") << 10
        << QStringList{"main", "row", "", "", ""} << QPoint(3, 1) << none;
    QTest::newRow("alternate screen starts blank")
        << QByteArray("main\x1b[?1049h") << 10 << QStringList{"", "", "", "", ""} << QPoint(4, 0)
        << none;
    // The string is cut after the escape byte because a hex escape takes in all hex digits that
    // follow: written in one piece, the 7 and the 8 would become part of the number.
    QTest::newRow("DECSC and DECRC")
        << QByteArray("ab\x1b"
                      "7\x1b[4;4Hx\x1b"
                      "8c")
        << 10 << QStringList{"abc", "", "", "   x", ""} << QPoint(3, 0) << none;
    QTest::newRow("DEC line drawing")
        << QByteArray("\x1b(0lqkx\x1b(Bq") << 10
        << QStringList{u"\u250c\u2500\u2510\u2502q"_qs, "", "", "", ""} << QPoint(5, 0) << none;
    // The cursor counts columns, not bytes or UTF-16 units: the last character is four bytes and
    // two units but moves it by one, to 8.
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e") << 10
                           << QStringList{u"caf\u00e9 \u20ac \U0001D11E"_qs, "", "", "", ""}
                           << QPoint(8, 0) << none;
    QTest::newRow("wide characters take two columns")
        << QByteArray("\xe4\xb8\xad\xe6\x96\x87x") << 10
        << QStringList{u"\u4e2d\u6587x"_qs, "", "", "", ""} << QPoint(5, 0) << none;
    // The b stands in a string of its own because it is a hex digit too and would be read as part
    // of the escape before it.
    QTest::newRow("a broken UTF-8 byte is replaced")
        << QByteArray("a\xff"
                      "b")
        << 10 << QStringList{u"a\ufffdb"_qs, "", "", "", ""} << QPoint(3, 0) << none;
    QTest::newRow("unknown sequences are skipped")
        << QByteArray("a\x1b[?9999h\x1b]0;title\x07\x1bP1$r\x1b\\b") << 10
        << QStringList{"ab", "", "", "", ""} << QPoint(2, 0) << none;
    // REP, which ncurses sends for a run of one character where the terminal type has it.
    QTest::newRow("REP repeats the character before")
        << QByteArray("ab\x1b[3bc") << 10 << QStringList{"abbbbc", "", "", "", ""} << QPoint(6, 0)
        << none;
    QTest::newRow("REP without a count repeats once")
        << QByteArray("x\x1b[b") << 10 << QStringList{"xx", "", "", "", ""} << QPoint(2, 0) << none;
    QTest::newRow("REP of a wide character")
        << QByteArray("\xe4\xb8\xad\x1b[2b") << 10
        << QStringList{u"\u4e2d\u4e2d\u4e2d"_qs, "", "", "", ""} << QPoint(6, 0) << none;
    // Only the seven columns left in the row are filled. REP does not wrap, so d comes on the very
    // next row and no mark is set.
    QTest::newRow("REP stops at the row's end")
        << QByteArray("abc\x1b[99b\r\nd") << 10 << QStringList{"abcccccccc", "d", "", "", ""}
        << QPoint(1, 1) << none;
    QTest::newRow("REP before any character does nothing")
        << QByteArray("\x1b[5bok") << 10 << QStringList{"ok", "", "", "", ""} << QPoint(2, 0)
        << none;
    // The mark has no character before it to join, takes no column and leaves nothing to repeat,
    // so ok starts in column 2, where CUP put the cursor.
    QTest::newRow("REP after a lone combining mark does nothing")
        << QByteArray("\x1b[2;3H\xcc\x81\x1b[4bok") << 10 << QStringList{"", "  ok", "", "", ""}
        << QPoint(4, 1) << none;
    QTest::newRow("a CSI b with a leader or an intermediate is not REP")
        << QByteArray("a\x1b[?3b\x1b[3 bz") << 10 << QStringList{"az", "", "", "", ""}
        << QPoint(2, 0) << none;
}

void TerminalScreenTest::sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, columns);
    QFETCH(QStringList, texts);
    QFETCH(QPoint, cursor);
    QFETCH(QList<int>, continuing);

    TerminalScreen screen(5, columns);
    screen.feed(bytes);
    QCOMPARE(screenTexts(screen), texts);
    QCOMPARE(screen.cursor(), cursor);
    QList<int> marked;
    // rowContinues() wants a serial while the table holds grid rows, hence the sum. In "auto-wrap
    // with a scroll" the top is serial 1, so row 3 is asked for as serial 4.
    for (int row = 0; row < screen.rows(); ++row)
        if (screen.rowContinues(screen.screenTop() + row))
            marked << row;
    QCOMPARE(marked, continuing);

    // The same bytes one at a time, splitting every sequence and character, give the same.
    TerminalScreen split(5, columns);
    feedByteByByte(split, bytes);
    // The dump also compares colours, attributes and scrollback, which the table rows do not spell
    // out.
    QCOMPARE(everything(split), everything(screen));
}

// The sgr column holds only the parameters; colours() puts the escape and the final m around them.
// A default TerminalColour stands for the terminal's own colour.
void TerminalScreenTest::colours_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<TerminalColour>("foreground");
    QTest::addColumn<TerminalColour>("background");
    QTest::addColumn<int>("attrs");

    const TerminalColour none;
    QTest::newRow("default") << QByteArray("") << none << none << 0;
    QTest::newRow("16 colours") << QByteArray("31;42") << TerminalColour::indexed(1)
                                << TerminalColour::indexed(2) << 0;
    // The bright codes start at 90 and 100 and map to 8 and up: 97 gives 8 + 7 = 15, 104 gives 8 +
    // 4 = 12.
    QTest::newRow("bright") << QByteArray("97;104") << TerminalColour::indexed(15)
                            << TerminalColour::indexed(12) << 0;
    QTest::newRow("256") << QByteArray("38;5;200;48;5;17") << TerminalColour::indexed(200)
                         << TerminalColour::indexed(17) << 0;
    QTest::newRow("24-bit") << QByteArray("38;2;1;2;3;48;2;250;128;0")
                            << TerminalColour::fromRgb(1, 2, 3)
                            << TerminalColour::fromRgb(250, 128, 0) << 0;
    QTest::newRow("default again") << QByteArray("31;42;39;49") << none << none << 0;
    QTest::newRow("reset") << QByteArray("1;4;31;42;0") << none << none << 0;
    // Bold must not turn red into bright red: the index stays 1 and the attribute is kept beside
    // it.
    QTest::newRow("bold stays indexed")
        << QByteArray("1;31") << TerminalColour::indexed(1) << none << int(TerminalScreen::Bold);
    QTest::newRow("underline") << QByteArray("4") << none << none << int(TerminalScreen::Underline);
    QTest::newRow("italic") << QByteArray("3") << none << none << int(TerminalScreen::Italic);
    QTest::newRow("reverse") << QByteArray("7") << none << none << int(TerminalScreen::Reverse);
    QTest::newRow("strike") << QByteArray("9") << none << none << int(TerminalScreen::Strike);
    QTest::newRow("blink") << QByteArray("5") << none << none << int(TerminalScreen::Blink);
    // 22 takes bold away and 24 underline; the other four stay.
    QTest::newRow("all then some off") << QByteArray("1;3;4;5;7;9;22;24") << none << none
                                       << int(TerminalScreen::Italic | TerminalScreen::Blink |
                                              TerminalScreen::Reverse | TerminalScreen::Strike);
}

void TerminalScreenTest::colours()
{
    QFETCH(QByteArray, sgr);
    QFETCH(TerminalColour, foreground);
    QFETCH(TerminalColour, background);
    QFETCH(int, attrs);

    TerminalScreen screen(3, 10);
    // For "31;42" this feeds ESC [31;42m X ESC [m Y. With no parameters the first sequence is a
    // plain reset, which leaves the default look.
    screen.feed("\x1b[" + sgr + "mX\x1b[mY");
    std::vector<Cell> cells;
    screen.readRow(screen.screenTop(), cells);
    // A grid row is read at its full width, blanks included, while a scrollback row ends at its
    // last cell that isn't blank.
    QCOMPARE(int(cells.size()), 10);
    QCOMPARE(cells[0].ch, U'X');
    QCOMPARE(cells[0].foreground, foreground);
    QCOMPARE(cells[0].background, background);
    QCOMPARE(int(cells[0].attrs), attrs);
    // The look ends where the reset is.
    QCOMPARE(cells[1], (Cell{U'Y', {}, {}, 0, 1}));
}

void TerminalScreenTest::wideCharacter()
{
    TerminalScreen screen(3, 6);
    screen.feed("\x1b[32m\xe4\xb8\xad\x1b[mx");
    std::vector<Cell> cells;
    screen.readRow(screen.screenTop(), cells);
    QCOMPARE(cells[0].ch, U'\u4e2d');
    QCOMPARE(int(cells[0].width), 2);
    QCOMPARE(cells[0].foreground, TerminalColour::indexed(2));
    // The second column of a wide character is a cell of its own with width 0, so an index into
    // the cells is still a column and x is found at 2.
    QCOMPARE(int(cells[1].width), 0);
    QCOMPARE(cells[2], (Cell{U'x', {}, {}, 0, 1}));
    QCOMPARE(cells[3], Cell{});

    // One that does not fit at the end of a row goes to the next.
    screen.feed("\x1b[1;6H\xe6\x96\x87");
    // Column 5 is the last of six and the character needs two, so it goes to columns 0 and 1 of
    // the next row and the cursor to 2.
    QCOMPARE(screen.rowText(screen.screenTop() + 1), u"\u6587"_qs);
    QCOMPARE(screen.cursor(), QPoint(2, 1));
    // The row counts as wrapped although its last column was left blank.
    QVERIFY(screen.rowContinues(screen.screenTop()));
    // So does one written right after the column before the last.
    screen.feed("\x1b[2;1Habcde\xe6\x96\x87");
    // The letters fill columns 0 to 4, which leaves one free column, again too few for the wide
    // character.
    QCOMPARE(screen.rowText(screen.screenTop() + 1), QStringLiteral("abcde"));
    QCOMPARE(screen.rowText(screen.screenTop() + 2), u"\u6587"_qs);
    QVERIFY(screen.rowContinues(screen.screenTop() + 1));
}

void TerminalScreenTest::answers()
{
    TerminalScreen screen(24, 80);
    QVERIFY(screen.takeAnswers().isEmpty());
    // A program finds the grid's size by going as far as it can and asking where it is.
    screen.feed("\x1b[999;999H\x1b[6n");
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[24;80R"));
    // Taking the answers empties them, so nothing is sent twice.
    QVERIFY(screen.takeAnswers().isEmpty());
    screen.feed("\x1b[3;7H\x1b[6n\x1b[5n");
    // Both questions came in one feed, and their answers wait in one string in the order asked.
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[3;7R\x1b[0n"));
    // Device attributes: some answer, in the form of one.
    screen.feed("\x1b[c");
    const QByteArray attributes = screen.takeAnswers();
    // Just the form is checked, so the attributes reported may change without touching this test.
    // QVERIFY2 shows the bytes if it fails.
    QVERIFY2(attributes.startsWith("\x1b[?") && attributes.endsWith('c'), attributes.constData());
    // A question split over feeds is answered once it is whole.
    screen.feed("\x1b[");
    QVERIFY(screen.takeAnswers().isEmpty());
    screen.feed("6n");
    // The cursor has not moved since the earlier 3;7, so the same place is reported again.
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[3;7R"));
}

void TerminalScreenTest::answersFollowResize()
{
    TerminalScreen screen(24, 80);
    screen.resize(30, 100);
    QCOMPARE(screen.rows(), 30);
    QCOMPARE(screen.columns(), 100);
    // Far past the edge, the cursor stops at the new size, which shows that the answering side
    // follows a resize too.
    screen.feed("\x1b[999;999H\x1b[6n");
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[30;100R"));
    screen.resize(10, 40);
    screen.feed("\x1b[999;999H\x1b[6n");
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[10;40R"));
    QCOMPARE(screenTexts(screen).size(), 10);
}

void TerminalScreenTest::scrollbackBounded()
{
    TerminalScreen screen(24, 80);
    QCOMPARE(screen.scrollbackLimit(), TerminalScreen::DefaultScrollbackRows);
    screen.setScrollbackLimit(100);
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    screen.feed(bytes);
    // 1001 rows were written (the last one empty); 24 are on the screen, 977 went up and the
    // newest 100 of them are kept.
    QCOMPARE(screen.scrollbackRows(), 100);
    // Serials count all rows that went up, also those dropped since: 1001 - 24 = 977 is the top of
    // the grid, and 977 - 100 = 877 the oldest row kept.
    QCOMPARE(screen.screenTop(), 977);
    QCOMPARE(screen.firstRow(), 877);
    QCOMPARE(screen.rowText(screen.firstRow()), QStringLiteral("line 877"));
    QCOMPARE(screen.rowText(screen.screenTop() - 1), QStringLiteral("line 976"));
    QCOMPARE(screen.rowText(screen.screenTop()), QStringLiteral("line 977"));
    QCOMPARE(screen.rowText(screen.endRow() - 1), QString());
    // Rows not kept are empty.
    std::vector<Cell> cells{Cell{}};
    // The vector starts with one cell in it, so finding it empty shows that readRow() cleared it.
    screen.readRow(screen.firstRow() - 1, cells);
    QVERIFY(cells.empty());
    QCOMPARE(screen.rowText(screen.firstRow() - 1), QString());
    screen.readRow(screen.endRow(), cells);
    QVERIFY(cells.empty());

    // A smaller bound drops the oldest at once.
    screen.setScrollbackLimit(10);
    QCOMPARE(screen.scrollbackRows(), 10);
    // The top of the grid stays 977, so with ten rows kept the oldest is 977 - 10 = 967.
    QCOMPARE(screen.firstRow(), 967);
    QCOMPARE(screen.rowText(screen.firstRow()), QStringLiteral("line 967"));
}

void TerminalScreenTest::scrollbackKeepsWrapsAndLooks()
{
    TerminalScreen screen(3, 10);
    // The wrap makes this six rows: ten letters, KLM, the wide character with z, then 1, 2 and 3.
    // Three fit the grid and three go up.
    screen.feed("\x1b[31mabcdefghij\x1b[44mKLM\x1b[m\r\n\xe4\xb8\xadz\r\n1\r\n2\r\n3");
    QCOMPARE(screen.scrollbackRows(), 3);
    const qint64 first = screen.firstRow();
    QCOMPARE(screen.rowText(first), QStringLiteral("abcdefghij"));
    QVERIFY(screen.rowContinues(first));
    QCOMPARE(screen.rowText(first + 1), QStringLiteral("KLM"));
    QVERIFY(!screen.rowContinues(first + 1));
    std::vector<Cell> cells;
    screen.readRow(first, cells);
    QCOMPARE(int(cells.size()), 10);
    QCOMPARE(cells[9], (Cell{U'j', TerminalColour::indexed(1), {}, 0, 1}));
    // Trailing blanks are not kept: what is missing is blank.
    screen.readRow(first + 1, cells);
    QCOMPARE(int(cells.size()), 3);
    QCOMPARE(cells[2], (Cell{U'M', TerminalColour::indexed(1), TerminalColour::indexed(4), 0, 1}));
    screen.readRow(first + 2, cells);
    // A wide character and its second column, plus z, make three cells, so trimming the blanks
    // keeps the pair whole.
    QCOMPARE(int(cells.size()), 3);
    QCOMPARE(int(cells[0].width), 2);
    QCOMPARE(int(cells[1].width), 0);
    QCOMPARE(screen.rowText(first + 2), u"\u4e2dz"_qs);

    // A blank with a colour is kept.
    TerminalScreen coloured(2, 10);
    // EL fills the rest of the row with the current red background, and the second line feed
    // pushes the row out of the two-row grid. All ten cells must survive the trimming.
    coloured.feed("\x1b[41mab\x1b[K\x1b[m\r\n\r\n");
    coloured.readRow(coloured.firstRow(), cells);
    QCOMPARE(int(cells.size()), 10);
    QCOMPARE(cells[9].background, TerminalColour::indexed(1));
}

void TerminalScreenTest::resizeGivesRowsBack()
{
    TerminalScreen screen(4, 10);
    screen.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    QCOMPARE(screen.scrollbackRows(), 2);
    QCOMPARE(screenTexts(screen), (QStringList{"3", "4", "5", "6"}));
    const qint64 top = screen.screenTop();

    // Growing takes the newest rows back from the scrollback; each keeps its serial.
    screen.resize(6, 10);
    QCOMPARE(screen.scrollbackRows(), 0);
    // The top goes back by the two rows returned, so serials already given out still name the same
    // rows.
    QCOMPARE(screen.screenTop(), top - 2);
    QCOMPARE(screenTexts(screen), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // The cursor stays on the row with the 6, now two rows further down the grid.
    QCOMPARE(screen.cursor(), QPoint(1, 5));

    // Shrinking with the cursor at the bottom pushes the top rows up.
    screen.resize(3, 10);
    QCOMPARE(screenTexts(screen), (QStringList{"4", "5", "6"}));
    QCOMPARE(screen.scrollbackRows(), 3);
    QCOMPARE(screen.rowText(screen.firstRow()), QStringLiteral("1"));
    QCOMPARE(screen.cursor(), QPoint(1, 2));
    screen.feed("\x1b[6n");
    // The answer counts from 1, so (1, 2) is reported as row 3, column 2.
    QCOMPARE(screen.takeAnswers(), QByteArray("\x1b[3;2R"));
}

void TerminalScreenTest::wrapMarksOutlastModes_data()
{
    QTest::addColumn<QByteArray>("between");
    // Mode 1049 saves and restores the cursor along with the switch, 1047 only switches, so the
    // two rows take different ways back to the main screen.
    QTest::newRow("the alternate screen and back") << QByteArray("\x1b[?1049hvi\x1b[2J\x1b[?1049l");
    QTest::newRow("the alternate screen without the cursor")
        << QByteArray("\x1b[?1047hx\x1b[?1047l");
    // A visual bell, as vi and less flash the screen.
    QTest::newRow("the screen reversed and back") << QByteArray("\x1b[?5h\x1b[?5l");
}

// A wrapped row is still joined to the next when copied after the device changed a mode.
void TerminalScreenTest::wrapMarksOutlastModes()
{
    QFETCH(QByteArray, between);
    TerminalScreen screen(4, 10);
    screen.feed("abcdefghijKLM\r\n");
    screen.feed(between);
    QCOMPARE(screenTexts(screen), (QStringList{"abcdefghij", "KLM", "", ""}));
    QVERIFY(screen.rowContinues(screen.screenTop()));
    // KLM ended with CR LF, so a mark here would come from the mode change, not from the text.
    QVERIFY(!screen.rowContinues(screen.screenTop() + 1));
}

void TerminalScreenTest::resizeKeepsWrapMarks()
{
    TerminalScreen screen(4, 10);
    screen.feed("abcdefghijKLM\r\nx\r\ny\r\nz");
    // The text makes five rows on a grid of four, so the wrapped row is the one that went up.
    QCOMPARE(screen.scrollbackRows(), 1);
    QVERIFY(screen.rowContinues(screen.firstRow()));

    // The row taken back keeps its mark, and so do the rows that stay.
    screen.resize(6, 10);
    QCOMPARE(screen.scrollbackRows(), 0);
    QCOMPARE(screenTexts(screen), (QStringList{"abcdefghij", "KLM", "x", "y", "z", ""}));
    QVERIFY(screen.rowContinues(screen.screenTop()));
    QVERIFY(!screen.rowContinues(screen.screenTop() + 1));

    // Rows pushed up by a resize take their marks with them.
    screen.resize(3, 10);
    QCOMPARE(screenTexts(screen), (QStringList{"x", "y", "z"}));
    // Six rows become three, but the blank one below the cursor is dropped first. Only the wrapped
    // row and KLM go up.
    QCOMPARE(screen.scrollbackRows(), 2);
    QVERIFY(screen.rowContinues(screen.firstRow()));
    QVERIFY(!screen.rowContinues(screen.firstRow() + 1));
    for (int row = 0; row < 3; ++row)
        QVERIFY(!screen.rowContinues(screen.screenTop() + row));

    // A resize on the alternate screen keeps the main screen's marks.
    TerminalScreen alternate(4, 10);
    // The wrapped row waits on the hidden main screen during the resize, and is looked at only
    // after the switch back.
    alternate.feed("abcdefghijK\r\n\x1b[?1049hvi");
    alternate.resize(6, 10);
    alternate.feed("\x1b[?1049l");
    QCOMPARE(screenTexts(alternate), (QStringList{"abcdefghij", "K", "", "", "", ""}));
    QVERIFY(alternate.rowContinues(alternate.screenTop()));

    // A new width wraps nothing yet.
    alternate.resize(6, 20);
    // At 20 columns the ten letters no longer reach the right edge, so the row does not run on.
    QVERIFY(!alternate.rowContinues(alternate.screenTop()));
}

void TerminalScreenTest::splitAnywhere()
{
    const QByteArray session = editorSession();
    TerminalScreen whole(24, 80);
    whole.feed(session);
    QCOMPARE(whole.rowText(whole.screenTop()), QStringLiteral("$ vi notes.txt"));
    QCOMPARE(whole.rowText(whole.screenTop() + 1), QStringLiteral("$ echo done"));
    QVERIFY(!whole.altScreen());

    TerminalScreen bytes(24, 80);
    feedByteByByte(bytes, session);
    QCOMPARE(everything(bytes), everything(whole));

    // Pieces of random length, the same every run.
    std::mt19937 random(7);
    TerminalScreen pieces(24, 80);
    for (qsizetype at = 0; at < session.size();) {
        // Pieces are 1 to 13 bytes long, and the last is cut to what is left. A length of at least
        // 1 keeps the loop moving.
        const qsizetype length = qMin<qsizetype>(1 + random() % 13, session.size() - at);
        pieces.feed(session.constData() + at, length);
        at += length;
    }
    QCOMPARE(everything(pieces), everything(whole));

    // The alternate screen in the middle of the session, byte by byte and whole.
    const qsizetype middle = session.indexOf("\x1b[24;1H\x1b[2K:wq");
    TerminalScreen wholeAlt(24, 80);
    // The dump at the end of the session shows the main screen only. Stopping just before the
    // editor quits lets the alternate screen's cells be compared as well.
    wholeAlt.feed(session.left(middle));
    TerminalScreen bytesAlt(24, 80);
    feedByteByByte(bytesAlt, session.left(middle));
    QVERIFY(wholeAlt.altScreen());
    QVERIFY(wholeAlt.cursorVisible());
    QCOMPARE(everything(bytesAlt), everything(wholeAlt));
    // Row 10 has its tilde in column 1 and the top of the box from column 10, so eight blanks lie
    // between.
    QCOMPARE(wholeAlt.rowText(wholeAlt.screenTop() + 9), u"~        \u250c\u2500\u2500\u2510"_qs);
}

void TerminalScreenTest::arbitraryBytes_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {1234u, 1u, 2u})
        QTest::addRow("seed %u", seed) << seed;
}

void TerminalScreenTest::arbitraryBytes()
{
    QFETCH(unsigned, seed);
    // Bytes a noisy line gives, heavy in what sequences are made of, the same every run.
    std::mt19937 random(seed);
    // Characters that stand here more than once are drawn more often: ESC and [ come three times
    // each at the start, so that many sequences get going.
    static const char alphabet[] = "\x1b\x1b\x1b[[[;;?0123456789HJKLMPX@mrhlABCDEFGSTfg\r\n\t\b"
                                   "\x07\x0e\x0f()0B78=>Mcnt~ \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";
    QByteArray noise;
    // About one byte in four may have any value; the others come from the alphabet, without the
    // zero that ends the string literal.
    for (int i = 0; i < 60000; ++i)
        noise +=
            random() % 4 == 0 ? char(random() % 256) : alphabet[random() % (sizeof(alphabet) - 1)];

    TerminalScreen whole(12, 30);
    whole.setScrollbackLimit(50);
    whole.feed(noise);
    TerminalScreen bytes(12, 30);
    // Both screens need the same limit, as the dump starts at the oldest kept row.
    bytes.setScrollbackLimit(50);
    feedByteByByte(bytes, noise);
    QCOMPARE(everything(bytes), everything(whole));
    // Answers are not part of the dump, so they are compared on their own.
    QCOMPARE(bytes.takeAnswers(), whole.takeAnswers());

    // Resizes in between keep every row and the cursor inside the grid.
    TerminalScreen resized(12, 30);
    resized.setScrollbackLimit(50);
    std::vector<Cell> cells;
    // Each round feeds up to 997 bytes and then changes the size, so a resize often falls inside a
    // sequence. mid() cuts the last piece short.
    for (qsizetype at = 0; at < noise.size(); at += 997) {
        resized.feed(noise.mid(at, 997));
        resized.resize(1 + int(random() % 40), 1 + int(random() % 90));
        QVERIFY(resized.scrollbackRows() <= 50);
        QVERIFY(resized.cursor().x() >= 0 && resized.cursor().x() < resized.columns());
        QVERIFY(resized.cursor().y() >= 0 && resized.cursor().y() < resized.rows());
        for (qint64 row = resized.firstRow(); row < resized.endRow(); ++row) {
            resized.readRow(row, cells);
            // 90 is the widest grid asked for. A row in the scrollback may come from a wider grid
            // than the present one, so the present width alone would be too strict.
            QVERIFY(qsizetype(cells.size()) <= qMax(resized.columns(), 90));
            // The result is not looked at; the call only has to come through for each row that was
            // kept.
            resized.rowContinues(row);
        }
    }
}

void TerminalScreenTest::resizeKeepsCursorInside()
{
    // The cursor at the top with rows written below it: a smaller grid keeps it inside.
    TerminalScreen top(5, 10);
    top.feed("1\r\n2\r\n3\r\n4\r\n5\x1b[1;3H");
    top.resize(2, 10);
    // The row is not pinned down: whether the cursor stays with its text or not, it must lie
    // inside the grid.
    QVERIFY(top.cursor().y() >= 0 && top.cursor().y() < 2);
    top.feed("x\x1b[6n");
    // The expected answer is built from cursor(), plus 1 for the count from 1, so it checks that
    // the two views of the position agree.
    QCOMPARE(top.takeAnswers(), QByteArray("\x1b[") + QByteArray::number(top.cursor().y() + 1) +
                                    ";" + QByteArray::number(top.cursor().x() + 1) + "R");

    // A cursor saved on the bigger grid comes back inside the smaller one.
    TerminalScreen saved(8, 20);
    saved.feed("\x1b[8;18H\x1b"
               "7\x1b[1;1H");
    saved.resize(2, 5);
    // The saved place, row 8 and column 18, does not exist in a grid of 2 by 5. Writing three
    // letters after the restore shows that the place taken instead can be used.
    saved.feed("\x1b"
               "8abc\x1b[6n");
    QVERIFY(saved.cursor().y() < 2 && saved.cursor().x() < 5);
    QVERIFY(!saved.takeAnswers().isEmpty());

    // The same with the alternate screen, which saves the cursor too.
    TerminalScreen alternate(8, 20);
    alternate.feed("\x1b[8;18H\x1b[?1049h\x1b[5;5H");
    alternate.resize(3, 6);
    alternate.feed("\x1b[?1049lz");
    QVERIFY(alternate.cursor().y() < 3 && alternate.cursor().x() < 6);

    // A grid is at least two columns wide.
    TerminalScreen narrow(3, 1);
    QCOMPARE(narrow.columns(), 2);
    // The first character fills the row of two columns and the second has to wrap, so only one is
    // on the top row. With one column neither would fit.
    narrow.feed("\xe4\xb8\xad\xe4\xb8\xad");
    QCOMPARE(narrow.rowText(narrow.screenTop()), u"\u4e2d"_qs);
    narrow.resize(3, 1);
    QCOMPARE(narrow.columns(), 2);
}

// Keys and modifiers are held as int, so the enum values are cast to match the columns. An empty
// expected value means the screen has no bytes of its own for that key.
void TerminalScreenTest::keyBytes_data()
{
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray normal;
    // The first sequence switches the cursor keys to application mode, the second the keypad.
    const QByteArray application("\x1b[?1h\x1b=");
    const int none = Qt::NoModifier;
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("up") << normal << int(Qt::Key_Up) << none << QByteArray("\x1b[A");
    QTest::newRow("up, application")
        << application << int(Qt::Key_Up) << none << QByteArray("\x1bOA");
    QTest::newRow("left") << normal << int(Qt::Key_Left) << none << QByteArray("\x1b[D");
    QTest::newRow("right, application")
        << application << int(Qt::Key_Right) << none << QByteArray("\x1bOC");
    QTest::newRow("up back in normal")
        << QByteArray("\x1b[?1h\x1b[?1l") << int(Qt::Key_Up) << none << QByteArray("\x1b[A");
    // The modifier is sent as 1 plus its bits: Shift is 1, which gives 2, and Ctrl is 4, which
    // gives 5 in the row below.
    QTest::newRow("shift up") << normal << int(Qt::Key_Up) << int(Qt::ShiftModifier)
                              << QByteArray("\x1b[1;2A");
    // With a modifier the CSI form is used even in application mode.
    QTest::newRow("ctrl right") << application << int(Qt::Key_Right) << int(Qt::ControlModifier)
                                << QByteArray("\x1b[1;5C");
    QTest::newRow("home") << normal << int(Qt::Key_Home) << none << QByteArray("\x1b[H");
    QTest::newRow("end, application")
        << application << int(Qt::Key_End) << none << QByteArray("\x1bOF");
    QTest::newRow("insert") << normal << int(Qt::Key_Insert) << none << QByteArray("\x1b[2~");
    QTest::newRow("delete") << normal << int(Qt::Key_Delete) << none << QByteArray("\x1b[3~");
    QTest::newRow("page up") << normal << int(Qt::Key_PageUp) << none << QByteArray("\x1b[5~");
    QTest::newRow("page down") << application << int(Qt::Key_PageDown) << none
                               << QByteArray("\x1b[6~");
    // F1 to F4 take the ESC O form in normal mode too, F5 and up a number and a tilde.
    QTest::newRow("F1") << normal << int(Qt::Key_F1) << none << QByteArray("\x1bOP");
    QTest::newRow("F4") << normal << int(Qt::Key_F4) << none << QByteArray("\x1bOS");
    QTest::newRow("F5") << normal << int(Qt::Key_F5) << none << QByteArray("\x1b[15~");
    QTest::newRow("F12") << normal << int(Qt::Key_F12) << none << QByteArray("\x1b[24~");
    QTest::newRow("keypad up") << application << int(Qt::Key_Up) << keypad << QByteArray("\x1bOA");
    QTest::newRow("keypad 5, numeric") << normal << int(Qt::Key_5) << keypad << QByteArray("5");
    // Application mode sends a letter in place of the digit, counted from p for 0, so 5 gives u.
    QTest::newRow("keypad 5, application")
        << application << int(Qt::Key_5) << keypad << QByteArray("\x1bOu");
    QTest::newRow("keypad enter, application")
        << application << int(Qt::Key_Enter) << keypad << QByteArray("\x1bOM");
    QTest::newRow("keypad minus, application")
        << application << int(Qt::Key_Minus) << keypad << QByteArray("\x1bOm");
    // Without the keypad modifier the same key gives nothing, even in application mode. The
    // modifier alone tells the two apart.
    QTest::newRow("5 off the keypad") << application << int(Qt::Key_5) << none << QByteArray();
    QTest::newRow("a letter") << normal << int(Qt::Key_A) << none << QByteArray();
    QTest::newRow("ctrl c") << normal << int(Qt::Key_C) << int(Qt::ControlModifier) << QByteArray();
    QTest::newRow("alt x") << application << int(Qt::Key_X) << int(Qt::AltModifier) << QByteArray();
    QTest::newRow("return") << normal << int(Qt::Key_Return) << none << QByteArray();
    QTest::newRow("escape") << normal << int(Qt::Key_Escape) << none << QByteArray();
}

void TerminalScreenTest::keyBytes()
{
    QFETCH(QByteArray, modes);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, expected);

    TerminalScreen screen(24, 80);
    screen.feed(modes);
    QCOMPARE(screen.keyBytes(key, Qt::KeyboardModifiers(modifiers)), expected);
    // A key's bytes are the console's to send, never an answer.
    QVERIFY(screen.takeAnswers().isEmpty());
}

void TerminalScreenTest::paste()
{
    TerminalScreen screen(24, 80);
    const QString text = u"one\ntw\u00f6"_qs;
    // Text goes out as UTF-8 and the line feed is left as it is.
    QCOMPARE(screen.pasteBytes(text), QByteArray("one\ntw\xc3\xb6"));
    screen.feed("\x1b[?2004h");
    // Only while mode 2004 is on do the markers stand around the text, so a program can tell a
    // paste from typing.
    QCOMPARE(screen.pasteBytes(text), QByteArray("\x1b[200~one\ntw\xc3\xb6\x1b[201~"));
    QVERIFY(screen.takeAnswers().isEmpty());
    screen.feed("\x1b[?2004l");
    QCOMPARE(screen.pasteBytes(text), QByteArray("one\ntw\xc3\xb6"));
}

void TerminalScreenTest::clearResets()
{
    TerminalScreen screen(5, 10);
    QByteArray bytes;
    for (int i = 0; i < 20; ++i)
        bytes += QByteArray::number(i) + "\r\n";
    // Puts as much as it can out of its normal state: scroll region, cursor keys, paste mode,
    // auto-wrap, pen, alternate screen and cursor. The checks after the clear cover each of these.
    bytes += "\x1b[2;4r\x1b[?1h\x1b[?2004h\x1b[?7l\x1b[31m\x1b[?1049h\x1b[?25lalt";
    screen.feed(bytes);
    QVERIFY(screen.altScreen());
    QVERIFY(screen.scrollbackRows() > 0);
    const qint64 top = screen.screenTop();

    screen.clear();
    QCOMPARE(screen.scrollbackRows(), 0);
    // Twenty lines and the empty row after them put the top at 21 - 5 = 16. Serials must not fall
    // back to 0 with a clear.
    QVERIFY(screen.screenTop() >= top);
    QCOMPARE(screenTexts(screen), (QStringList{"", "", "", "", ""}));
    QCOMPARE(screen.cursor(), QPoint(0, 0));
    QVERIFY(!screen.altScreen());
    QVERIFY(screen.cursorVisible());
    QCOMPARE(screen.keyBytes(Qt::Key_Up, Qt::NoModifier), QByteArray("\x1b[A"));
    QCOMPARE(screen.pasteBytes("x"), QByteArray("x"));
    // The pen, the scroll region and auto-wrap are back to their start.
    screen.feed("abcdefghijK\x1b[5;1H\r\n");
    // K wraps only if auto-wrap is on again; otherwise it would stand in place of the j. The line
    // feed on row 5 scrolls only if the old region of rows 2 to 4 is gone.
    QCOMPARE(screenTexts(screen), (QStringList{"K", "", "", "", ""}));
    QCOMPARE(screen.scrollbackRows(), 1);
    QCOMPARE(screen.rowText(screen.firstRow()), QStringLiteral("abcdefghij"));
    QVERIFY(screen.rowContinues(screen.firstRow()));
    std::vector<Cell> cells;
    screen.readRow(screen.screenTop(), cells);
    // The pen was red before the clear, so the default look here shows that it was reset.
    QCOMPARE(cells[0], (Cell{U'K', {}, {}, 0, 1}));
    // Leaving the alternate screen after the clear finds the main one as clear.
    screen.feed("\x1b[?1049l");
    QCOMPARE(screenTexts(screen), (QStringList{"K", "", "", "", ""}));
}

void TerminalScreenTest::clearEndsASequenceCut_data()
{
    QTest::addColumn<QByteArray>("cut");
    QTest::newRow("escape") << QByteArray("\x1b");
    // If the parser kept its state, the a of "after" would end this sequence and only "fter" would
    // show.
    QTest::newRow("CSI parameters") << QByteArray("\x1b[3");
    QTest::newRow("private CSI") << QByteArray("\x1b[?10");
    // Here the whole word would go on as part of the title and the grid would stay blank.
    QTest::newRow("OSC title") << QByteArray("\x1b]0;half a tit");
    QTest::newRow("DCS") << QByteArray("\x1bP1$");
    // These are the first two bytes of a three-byte character, so the decoder too has to forget
    // what it holds.
    QTest::newRow("UTF-8 lead byte") << QByteArray("\xe2\x94");
}

// A device may stop anywhere, Clear Buffer come in between: what comes after starts afresh.
void TerminalScreenTest::clearEndsASequenceCut()
{
    QFETCH(QByteArray, cut);
    TerminalScreen screen(5, 10);
    screen.feed("before\r\n" + cut);
    screen.clear();
    screen.feed("after");
    QCOMPARE(screenTexts(screen), (QStringList{"after", "", "", "", ""}));
    // Five letters from (0, 0) end at column 5, so neither the old cursor row nor a replaced
    // broken character is left over.
    QCOMPARE(screen.cursor(), QPoint(5, 0));
}

void TerminalScreenTest::changed()
{
    TerminalScreen screen(5, 10);
    // Throws away whatever a new screen reports, so that the checks below start from a known
    // state.
    screen.takeChanged();
    QVERIFY(!screen.takeChanged());
    screen.feed("x");
    QVERIFY(screen.takeChanged());
    QVERIFY(!screen.takeChanged());
    // A question changes nothing shown.
    screen.feed("\x1b[6n");
    QVERIFY(!screen.takeChanged());
    screen.feed("\x1b[3;3H");
    // A move of the cursor counts as a change even though no cell is different.
    QVERIFY(screen.takeChanged());
    screen.feed("\x1b[?25l");
    QVERIFY(screen.takeChanged());
    QVERIFY(!screen.cursorVisible());
    screen.feed("\x1b[?1049h");
    QVERIFY(screen.takeChanged());
    screen.resize(6, 12);
    // The flag was taken just before, so this one comes from the resize alone; the clear below is
    // checked the same way.
    QVERIFY(screen.takeChanged());
    screen.clear();
    QVERIFY(screen.takeChanged());
}

// Runs with a plain core application, as nothing here opens a window and keys are plain numbers.
// The moc output is included below because the Q_OBJECT class is declared in a source file, not in
// a header.
QTEST_GUILESS_MAIN(TerminalScreenTest)
#include "tst_terminalscreen.moc"
