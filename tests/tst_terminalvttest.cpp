// The terminal view against vttest, the VT100 test program, as the device on the line: its
// menu and the first screens of its cursor-movement and screen-feature tests, each checked cell
// by cell against what the screen's own text says it should show, on an 80 x 24 grid.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/Board.h"
#include "support/ProgramOnPty.h"
#include "support/WindowFixture.h"
#include "view/TerminalView.h"

#include <QCheckBox>
#include <QStandardPaths>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 30000;
constexpr int Rows = 24;
constexpr int Columns = 80;

} // namespace

class TerminalVttestTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menu();
    void cursorMovements();
    void screenFeatures();

private:
    TerminalView *view() const { return m_window->terminalView; }
    const TerminalScreen &screen() const { return view()->screen(); }
    // The cell at screen row `row`, column `column`; a blank never written reads as a space.
    char32_t at(int row, int column) const
    {
        std::vector<TerminalScreen::Cell> cells;
        screen().readRow(screen().screenTop() + row, cells);
        if (size_t(column) >= cells.size() || cells[size_t(column)].ch == 0)
            return U' ';
        return cells[size_t(column)].ch;
    }
    // `count` cells from (row, column) as text.
    QString cells(int row, int column, int count) const
    {
        QString out;
        for (int c = column; c < column + count; ++c)
            out += QChar(char16_t(at(row, c)));
        return out;
    }
    QString dump() const
    {
        QString out = QStringLiteral("screen:\n");
        for (int row = 0; row < screen().rows(); ++row)
            out += cells(row, 0, screen().columns()) + u'\n';
        return out;
    }
    // The screen row that begins with `text` at `column`, or -1.
    int rowWith(const QString &text, int column) const
    {
        for (int row = 0; row < screen().rows(); ++row) {
            if (cells(row, column, int(text.size())) == text)
                return row;
        }
        return -1;
    }
    void choose(const QString &text)
    {
        QTest::keyClicks(view(), text);
        QTest::keyClick(view(), Qt::Key_Return);
    }
    void waitForMenu()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(rowWith(QStringLiteral("Enter choice number (0 - 12): "), 10) >=
                                      0,
                                  qPrintable(dump()), WaitMs);
    }

    std::unique_ptr<ProgramOnPty> m_vttest;
    std::unique_ptr<Form1> m_window;
};

void TerminalVttestTest::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("vttest")).isEmpty()) {
        if (inCi())
            QFAIL("vttest is not installed");
        QSKIP("vttest is not installed");
    }
    m_vttest = std::make_unique<ProgramOnPty>();
    QVERIFY(m_vttest->open());
    m_window = makeWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    openPort(*m_window, m_vttest->portPath(), QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*m_window);
    switchOn(*m_window);
    m_window->TerminalBox->setChecked(true);
    QTRY_VERIFY(view()->isVisible());
    // An 80 x 24 grid, whatever the font's cells: the window grows or shrinks by the cells
    // missing or too many.
    for (int tries = 0; tries < 5 && view()->gridSize() != QSize(Columns, Rows); ++tries) {
        const QSize grid = view()->gridSize();
        const QSizeF cell = view()->cellSize();
        m_window->resize(m_window->width() + qCeil((Columns - grid.width()) * cell.width()),
                         m_window->height() + qCeil((Rows - grid.height()) * cell.height()));
        QTRY_VERIFY(view()->gridSize() != grid);
    }
    QCOMPARE(view()->gridSize(), QSize(Columns, Rows));
    QCOMPARE(screen().columns(), Columns);
    view()->setFocus();
    QVERIFY(m_vttest->start(QStringLiteral("vttest"), {}, Rows, Columns, QStringLiteral("vt100")));
    waitForMenu();
}

void TerminalVttestTest::cleanup()
{
    m_window.reset();
    m_vttest.reset();
}

void TerminalVttestTest::menu()
{
    // vttest asked what the terminal is (ESC[c) before it drew: answered, it drew its menu.
    const int title = rowWith(QStringLiteral("VT100 test program, version "), 9);
    QVERIFY2(title == 2, qPrintable(dump()));
    QCOMPARE(cells(4, 9, 17), QStringLiteral("Choose test type:"));
    const QStringList choices = {
        QStringLiteral("0. Exit"),
        QStringLiteral("1. Test of cursor movements"),
        QStringLiteral("2. Test of screen features"),
        QStringLiteral("3. Test of character sets"),
    };
    for (int i = 0; i < choices.size(); ++i)
        QCOMPARE(cells(6 + i, 0, 10 + int(choices[i].size())), QString(10, u' ') + choices[i]);
    QCOMPARE(cells(20, 10, 30), QStringLiteral("Enter choice number (0 - 12): "));
    QCOMPARE(screen().cursor(), QPoint(40, 20));
}

void TerminalVttestTest::cursorMovements()
{
    choose(QStringLiteral("1"));
    const QStringList text = {
        QStringLiteral("The screen should be cleared,  and have an unbroken bor-"),
        QStringLiteral("der of *'s and +'s around the edge,   and exactly in the"),
        QStringLiteral("middle  there should be a frame of E's around this  text"),
        QStringLiteral("with  one (1) free position around it.    Push <RETURN>"),
    };
    const int width = int(text[0].size());
    const int left = (Columns - width) / 2;
    QTRY_VERIFY2_WITH_TIMEOUT(rowWith(text.last(), left) >= 0 && at(Rows - 1, Columns - 1) == U'*',
                              qPrintable(dump()), WaitMs);
    const int top = rowWith(text.first(), left);
    // The text is in the middle: as many rows above as below it.
    QCOMPARE(top, (Rows - int(text.size())) / 2);
    // What the text says, cell by cell: the edge of *'s, inside it one of +'s; the text, a
    // free position around it, then a frame of E's; blank everywhere else.
    const QRect textRect(left, top, width, int(text.size()));
    const QRect free = textRect.adjusted(-1, -1, 1, 1);
    const QRect frame = free.adjusted(-1, -1, 1, 1);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QPoint cell(column, row);
            char32_t expected = U' ';
            if (row == 0 || row == Rows - 1 || column == 0 || column == Columns - 1)
                expected = U'*';
            else if (row == 1 || row == Rows - 2 || column == 1 || column == Columns - 2)
                expected = U'+';
            else if (textRect.contains(cell))
                expected = char32_t(text[row - top].leftJustified(width)[column - left].unicode());
            else if (frame.contains(cell) && !free.contains(cell))
                expected = U'E';
            if (at(row, column) != expected) {
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: '%3', not '%4'; %5")
                                     .arg(row)
                                     .arg(column)
                                     .arg(QChar(char16_t(at(row, column))))
                                     .arg(QChar(char16_t(expected)))
                                     .arg(dump())));
            }
        }
    }
}

void TerminalVttestTest::screenFeatures()
{
    choose(QStringLiteral("2"));
    // Page one: three rows of *'s, two of them one wrapped run of 160, the third 160 written
    // with wrap off, so only its last cell took the rest.
    const QStringList text = {
        QStringLiteral("This should be three identical lines of *'s completely filling"),
        QStringLiteral("the top of the screen without any empty lines between."),
        QStringLiteral("(Test of WRAP AROUND mode setting.)"),
        QStringLiteral("Push <RETURN>"),
    };
    QTRY_VERIFY2_WITH_TIMEOUT(rowWith(text.last(), 0) == 7, qPrintable(dump()), WaitMs);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(cells(row, 0, Columns), QString(Columns, u'*'));
    QCOMPARE(cells(3, 0, Columns), QString(Columns, u' '));
    for (int i = 0; i < text.size(); ++i)
        QCOMPARE(cells(4 + i, 0, Columns), text[i].leftJustified(Columns));
    QVERIFY(screen().rowContinues(screen().screenTop()));

    // Page two: tab stops set, cleared and set again make the first row; spaces the second.
    choose(QString());
    QTRY_VERIFY2_WITH_TIMEOUT(rowWith(QStringLiteral("Test of TAB setting/resetting."), 0) == 3,
                              qPrintable(dump()), WaitMs);
    QCOMPARE(cells(4, 0, 35), QStringLiteral("should look the same. Push <RETURN>"));
    const QString tabs = cells(0, 0, Columns);
    QCOMPARE(tabs, cells(1, 0, Columns));
    QCOMPARE(tabs.count(u'*'), 13);
    QCOMPARE(tabs.indexOf(u'*'), 6);
    QCOMPARE(tabs.lastIndexOf(u'*'), 78);
}

QTEST_MAIN(TerminalVttestTest)
#include "tst_terminalvttest.moc"
