// The terminal view against a real Linux board on the serial line (support/board.sh: busybox's
// shell in QEMU): the shell's line editor, a tab stop, vi, less and top on the alternate screen,
// Ctrl+C, a resize the shell learns by asking, and the capture holding the board's own bytes.
// The board boots once; the tests run in order in its one shell, each from a cleared screen.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/Board.h"
#include "support/WindowFixture.h"
#include "view/TerminalView.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

// Under QEMU without KVM, on a busy machine, a board's answer can take seconds.
constexpr int BoardMs = 60000;

const QString Prompt = QString::fromLatin1(Board::Prompt);

} // namespace

class TerminalBoardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void promptAnswersCursorQuestion();
    void historyAndEditedLine();
    void tabStop();
    void viEditsFileOnAlternateScreen();
    void lessScrollsWithArrows();
    void topQuits();
    void ctrlCInterrupts();
    void resizeIsWhatShellLearns();
    void captureHoldsBoardBytes();

private:
    TerminalView *view() const { return m_window->terminalView; }
    const TerminalScreen &screen() const { return view()->screen(); }
    // Screen rows as text, top to bottom.
    QStringList rows() const
    {
        QStringList out;
        for (qint64 row = screen().screenTop(); row < screen().endRow(); ++row)
            out << screen().rowText(row);
        return out;
    }
    QString cursorRow() const
    {
        return screen().rowText(screen().screenTop() + screen().cursor().y());
    }
    bool showsRow(const QString &text) const { return rows().contains(text); }
    QString dump() const { return QStringLiteral("screen:\n") + rows().join(u'\n'); }
    // Types `text` key by key into the view, as a user would, then Enter.
    void type(const QString &text, bool enter = true)
    {
        QTest::keyClicks(view(), text);
        if (enter)
            QTest::keyClick(view(), Qt::Key_Return);
    }
    void key(Qt::Key key, int times = 1, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(view(), key, mods);
    }
    // The shell waits at its prompt, its cursor right after it.
    bool atPrompt() const
    {
        return cursorRow() == Prompt.trimmed() && screen().cursor().x() == Prompt.size();
    }
    // Tells the board the grid's size: a serial line carries none.
    void tellSize()
    {
        const QSize grid = view()->gridSize();
        type(QStringLiteral("stty rows %1 cols %2; clear").arg(grid.height()).arg(grid.width()));
        QTRY_VERIFY2_WITH_TIMEOUT(atPrompt() && screen().cursor().y() == 0, qPrintable(dump()),
                                  BoardMs);
    }

    Board m_board;
    std::unique_ptr<Form1> m_window;
};

void TerminalBoardTest::initTestCase()
{
    if (!m_board.start()) {
        if (m_board.missingParts() && !inCi())
            QSKIP(qPrintable(m_board.why()));
        QFAIL(qPrintable(m_board.why()));
    }
    QVERIFY2(m_board.waitForShell(), qPrintable(m_board.why()));
    m_window = makeWindow();
    // Room for a command and its answer on one row, as a user at a board's shell makes it.
    m_window->resize(1200, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    openPort(*m_window, m_board.ptyPath(), QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*m_window);
    switchOn(*m_window);
    m_window->TerminalBox->setChecked(true);
    QTRY_VERIFY(view()->isVisible());
    QVERIFY(m_window->KeysToDevice->isChecked());
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
}

void TerminalBoardTest::init()
{
    QVERIFY(m_window);
    // A screen of the grid's size and nothing on it but a prompt on its top row.
    tellSize();
}

void TerminalBoardTest::cleanupTestCase()
{
    m_window.reset();
    m_board.stop();
}

void TerminalBoardTest::promptAnswersCursorQuestion()
{
    // The line editor asks where the cursor is (ESC[6n) before each prompt; answered, it draws
    // the prompt where the cursor is and nothing of the question shows.
    type(QString());
    QTRY_VERIFY2_WITH_TIMEOUT(atPrompt() && screen().cursor().y() == 1, qPrintable(dump()),
                              BoardMs);
    QCOMPARE(rows().at(0), Prompt.trimmed());
    for (const QString &row : rows()) {
        QVERIFY2(!row.contains(QLatin1String("6n")), qPrintable(dump()));
        QVERIFY2(!row.contains(u'\x1b'), qPrintable(dump()));
    }
}

void TerminalBoardTest::historyAndEditedLine()
{
    type(QStringLiteral("echo first"));
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(QStringLiteral("first")) && atPrompt(), qPrintable(dump()),
                              BoardMs);
    type(QStringLiteral("echo second"));
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(QStringLiteral("second")) && atPrompt(), qPrintable(dump()),
                              BoardMs);
    // Up twice brings back the first command; Left moves into it, and what is typed there
    // goes in before the cursor.
    key(Qt::Key_Up, 2);
    QTRY_VERIFY2_WITH_TIMEOUT(cursorRow() == Prompt + QStringLiteral("echo first"),
                              qPrintable(dump()), BoardMs);
    key(Qt::Key_Left, 5);
    type(QStringLiteral("re"), false);
    QTRY_VERIFY2_WITH_TIMEOUT(cursorRow() == Prompt + QStringLiteral("echo refirst"),
                              qPrintable(dump()), BoardMs);
    key(Qt::Key_End);
    key(Qt::Key_Backspace, 5);
    type(QStringLiteral("done"));
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(QStringLiteral("redone")) && atPrompt(), qPrintable(dump()),
                              BoardMs);
    QVERIFY2(showsRow(Prompt + QStringLiteral("echo redone")), qPrintable(dump()));
}

void TerminalBoardTest::tabStop()
{
    type(QStringLiteral("printf 'a\\tb\\n'"));
    QTRY_VERIFY2_WITH_TIMEOUT(screen().cursor().y() == 2 && atPrompt(), qPrintable(dump()),
                              BoardMs);
    std::vector<TerminalScreen::Cell> cells;
    screen().readRow(screen().screenTop() + 1, cells);
    QVERIFY2(cells.size() > 8, qPrintable(dump()));
    QCOMPARE(cells[0].ch, U'a');
    QCOMPARE(cells[8].ch, U'b');
    for (int column = 1; column < 8; ++column)
        QVERIFY(cells[size_t(column)].ch == 0 || cells[size_t(column)].ch == U' ');
}

void TerminalBoardTest::viEditsFileOnAlternateScreen()
{
    type(QStringLiteral("echo before vi"));
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(QStringLiteral("before vi")) && atPrompt(),
                              qPrintable(dump()), BoardMs);
    const QStringList shell = rows();
    type(QStringLiteral("vi /root/notes.txt"));
    QTRY_VERIFY2_WITH_TIMEOUT(screen().altScreen() && rows().at(0) == QLatin1String("line one") &&
                                  rows().at(2) == QLatin1String("line three"),
                              qPrintable(dump()), BoardMs);
    // Down to the second line, right onto "two", and change that word.
    key(Qt::Key_Down);
    key(Qt::Key_Right, 5);
    QTRY_COMPARE_WITH_TIMEOUT(screen().cursor(), QPoint(5, 1), BoardMs);
    type(QStringLiteral("cw2"), false);
    QTRY_VERIFY2_WITH_TIMEOUT(rows().at(1) == QLatin1String("line 2"), qPrintable(dump()), BoardMs);
    key(Qt::Key_Escape);
    // Out of insert mode the cursor steps back onto what was typed.
    QTRY_COMPARE_WITH_TIMEOUT(screen().cursor(), QPoint(5, 1), BoardMs);
    type(QStringLiteral(":wq"));
    // vi leaves the alternate screen, and the shell's screen is back as it was, its prompt
    // below.
    QTRY_VERIFY2_WITH_TIMEOUT(!screen().altScreen() && atPrompt(), qPrintable(dump()), BoardMs);
    const QStringList after = rows();
    QCOMPARE(after.at(0), shell.at(0));
    QCOMPARE(after.at(1), QStringLiteral("before vi"));
    QCOMPARE(after.at(2), Prompt + QStringLiteral("vi /root/notes.txt"));
    QCOMPARE(screen().cursor().y(), 3);

    const QByteArray expected =
        QCryptographicHash::hash("line one\nline 2\nline three\n", QCryptographicHash::Md5).toHex();
    type(QStringLiteral("md5sum /root/notes.txt"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        showsRow(QString::fromLatin1(expected) + QStringLiteral("  /root/notes.txt")),
        qPrintable(dump()), BoardMs);
}

void TerminalBoardTest::lessScrollsWithArrows()
{
    type(QStringLiteral("seq 1 200 | less"));
    QTRY_VERIFY2_WITH_TIMEOUT(rows().at(0) == QLatin1String("1") &&
                                  rows().at(1) == QLatin1String("2"),
                              qPrintable(dump()), BoardMs);
    key(Qt::Key_Down, 3);
    QTRY_VERIFY2_WITH_TIMEOUT(rows().at(0) == QLatin1String("4") &&
                                  rows().at(1) == QLatin1String("5"),
                              qPrintable(dump()), BoardMs);
    key(Qt::Key_Up);
    QTRY_VERIFY2_WITH_TIMEOUT(rows().at(0) == QLatin1String("3"), qPrintable(dump()), BoardMs);
    type(QStringLiteral("q"), false);
    QTRY_VERIFY2_WITH_TIMEOUT(atPrompt(), qPrintable(dump()), BoardMs);
}

void TerminalBoardTest::topQuits()
{
    type(QStringLiteral("top"));
    static const QRegularExpression header(QStringLiteral("^\\s*PID\\s+PPID\\s+USER"));
    const auto showsTop = [&] {
        return rows().at(0).startsWith(QLatin1String("Mem:")) && !rows().filter(header).isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(showsTop(), qPrintable(dump()), BoardMs);
    type(QStringLiteral("q"), false);
    QTRY_VERIFY2_WITH_TIMEOUT(atPrompt(), qPrintable(dump()), BoardMs);
}

void TerminalBoardTest::ctrlCInterrupts()
{
    type(QStringLiteral("sleep 100; echo slept"));
    QTRY_VERIFY2_WITH_TIMEOUT(screen().cursor().y() == 1 && cursorRow().isEmpty(),
                              qPrintable(dump()), BoardMs);
    key(Qt::Key_C, 1, Qt::ControlModifier);
    // Back well before the sleep would end, and the rest of the line never ran.
    QTRY_VERIFY2_WITH_TIMEOUT(atPrompt(), qPrintable(dump()), 30000);
    QVERIFY2(!showsRow(QStringLiteral("slept")), qPrintable(dump()));
}

void TerminalBoardTest::resizeIsWhatShellLearns()
{
    const QSize before = view()->gridSize();
    const QSize windowBefore = m_window->size();
    m_window->resize(m_window->width() + 160, m_window->height() + 120);
    QTRY_VERIFY(view()->gridSize() != before);
    const QSize grid = view()->gridSize();
    QCOMPARE(screen().rows(), grid.height());
    QCOMPARE(screen().columns(), grid.width());
    // The shell asks the terminal where the far corner is, as a program that sizes itself does,
    // and reads the answer raw (the line discipline would hold it back for a line's end).
    type(QStringLiteral("stty -echo -icanon min 0 time 10; printf '\\033[999;999H\\033[6n'; "
                        "at=$(dd bs=1 count=12 2>/dev/null); stty echo icanon; clear; "
                        "echo \"size ${at#*[}\""));
    const QString said = QStringLiteral("size %1;%2R").arg(grid.height()).arg(grid.width());
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(said) && atPrompt(), qPrintable(dump()), BoardMs);
    m_window->resize(windowBefore);
    QTRY_COMPARE(view()->gridSize(), before);
}

void TerminalBoardTest::captureHoldsBoardBytes()
{
    type(QStringLiteral("printf 'captured\\033[7m here\\033[m\\n'"));
    QTRY_VERIFY2_WITH_TIMEOUT(showsRow(QStringLiteral("captured here")) && atPrompt(),
                              qPrintable(dump()), BoardMs);
    // The capture keeps what the board sent, in its lines with their stamps: its escapes, its
    // echo, the questions the terminal answered; none of the answers, which went the other way.
    QTRY_VERIFY2(captured().contains("captured\x1b[7m here\x1b[m\r"),
                 captured().right(300).toPercentEncoding().constData());
    const QByteArray capture = captured();
    QVERIFY(capture.contains(Board::Prompt));
    QVERIFY(capture.contains("\x1b[6n"));
    QVERIFY(capture.contains("\x1b[?1049h"));
    static const QRegularExpression answer(QStringLiteral("\x1b\\[[0-9]+;[0-9]+R"));
    QVERIFY(!answer.match(QString::fromLatin1(capture)).hasMatch());
}

QTEST_MAIN(TerminalBoardTest)
#include "tst_terminalboard.moc"
