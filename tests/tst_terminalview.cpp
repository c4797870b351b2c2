// The terminal view: the device's screen drawn and read back, its grid told to the device, the
// emulator's answers sent only while the device sees the screen, keys in the device's modes,
// selection, copy and find; and the window's "Terminal" box, against a pseudo-terminal device.
#include "app/Form1.h"
#include "serial/SerialPort.h"
#include "support/DialogScript.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/ConsoleInput.h"
#include "view/FindBar.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/TerminalPalette.h"
#include "view/TerminalView.h"
#include "view/ViewSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

namespace {

constexpr int WaitMs = 10000;

using Mods = Qt::KeyboardModifiers;

// A terminal view of its own, shown at `size`.
std::unique_ptr<TerminalView> viewOf(QSize size = {640, 240})
{
    auto view = std::make_unique<TerminalView>();
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("view not exposed");
    return view;
}

// Hands `bytes` to the view and feeds them at once.
void put(TerminalView &view, const QByteArray &bytes)
{
    view.receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    view.feedPending();
}

// Scrollback and screen as text, a row each, top to bottom.
QStringList rowsOf(const TerminalView &view)
{
    QStringList rows = view.accessibleText().split(QLatin1Char('\n'));
    rows.removeLast();
    return rows;
}

// The screen's rows only.
QStringList screenRows(const TerminalView &view)
{
    const QStringList rows = rowsOf(view);
    return rows.mid(rows.size() - view.screen().rows());
}

QColor pixelAt(const QImage &image, QPointF point)
{
    return image.pixelColor(point.toPoint());
}

// Whether anything but `base` is drawn in `rect` of `image`.
bool inkIn(const QImage &image, QRectF rect, const QColor &base)
{
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != base)
                return true;
    return false;
}

// What the device is asked for the cursor's place after moving it as far as it goes: the
// grid's size.
const QByteArray AskSize = "\x1b[999;999H\x1b[6n";

QByteArray sizeAnswer(int rows, int columns)
{
    return "\x1b[" + QByteArray::number(rows) + ';' + QByteArray::number(columns) + 'R';
}

// A status question and its answer: "all well".
const QByteArray AskStatus = "\x1b[5n";
const QByteArray StatusAnswer = "\x1b[0n";

} // namespace

class TerminalViewTest : public QObject, public PtyWindow {
    Q_OBJECT

private slots:
    void cleanup() { stop(); }

    // The view alone.
    void drawsWhatArrives();
    void drawsColoursAndLooks();
    void drawsTheCursor();
    void cellsFromCharacterAdvances();
    void feedsSoonAfterWhileShown();
    void floodEndsPaintedAndAnswered();
    void hiddenKeepsOnlyTheNewest();
    void readAndClearedWhileFed();
    void goesWhileFed();
    void holdsStillWhileRowsArrive();
    void copyJoinsWrappedRows();
    void mouseSelectsCellsWordsAndRows();
    void findCountsAndHighlights();
    void readByAssistiveTechnology();
    void zoomChangesTheGrid();

    // In the window, against a device.
    void boxInItsPlace();
    void tickingShowsAndTicksKeys();
    void switchingOnShowsWhatCameBefore();
    void gridToldToTheDevice();
    void closeAndOpenKeepTheScreen();
    void answersOnlyWhileTheDeviceSees_data();
    void answersOnlyWhileTheDeviceSees();
    void keysInTheDevicesModes_data();
    void keysInTheDevicesModes();
    void viewKeepsItsKeys();
    void pasteBracketedOnlyWhenAsked_data();
    void pasteBracketedOnlyWhenAsked();
    void clearBufferClearsScreen();
    void captureUntouched_data();
    void captureUntouched();

private:
    // The window on a device, shown, its port open and receiving, the capture holding exactly
    // what arrived.
    bool openWindow()
    {
        start();
        if (!isValid()) {
            QTest::qSkip("no pseudo-terminal", __FILE__, __LINE__);
            return false;
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        window->TimeStamp->setChecked(false);
        window->CR->setChecked(false);
        return openAndReceive(QStringLiteral("115200"));
    }
    TerminalView *terminal() const { return window->terminalView; }
    // Ticks Terminal and gives the view the keyboard.
    void terminalOn()
    {
        window->TerminalBox->setChecked(true);
        QVERIFY(terminal()->isVisible());
        terminal()->setFocus();
        QTRY_VERIFY(terminal()->hasFocus());
    }
    // The device writes `bytes` and the view has drawn them once `shown` is in its rows.
    void deviceWrites(const QByteArray &bytes, const QString &shown)
    {
        QVERIFY(device->write(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(terminal()->accessibleText().contains(shown), WaitMs);
    }
    // Every byte the device reads until `expected` came, then anything after it, the window
    // live meanwhile.
    QByteArray readExpected(qsizetype expected)
    {
        QByteArray got;
        const QDeadlineTimer deadline(WaitMs);
        while (got.size() < expected && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            got += device->read(expected - got.size(), 10);
        }
        QTest::qWait(50);
        return got + device->readAll(100);
    }
};

// ---- The view alone

void TerminalViewTest::drawsWhatArrives()
{
    auto view = viewOf();
    put(*view, "hello\r\nworld\x1b[1;20Hthere");
    const QStringList rows = screenRows(*view);
    QCOMPARE(rows.value(0), QStringLiteral("hello") + QString(14, u' ') + QStringLiteral("there"));
    QCOMPARE(rows.value(1), QStringLiteral("world"));
    QCOMPARE(view->screen().cursor(), QPoint(24, 0));
    // The text is drawn where its cells are; the rows below are blank.
    const QImage image = view->grab().toImage();
    const QColor base = view->colours().base;
    const qint64 top = view->screen().screenTop();
    for (int column : {0, 4, 19, 23})
        QVERIFY2(inkIn(image, view->cellRect(top, column), base),
                 qPrintable(QString::number(column)));
    QVERIFY(inkIn(image, view->cellRect(top + 1, 0), base));
    QVERIFY(!inkIn(image, view->cellRect(top, 8), base));
    QVERIFY(!inkIn(image, view->cellRect(top + 2, 0), base));
    // The screen fills the view from its bottom, the grid as many cells as fit.
    const QSize grid = view->gridSize();
    QCOMPARE(view->screen().columns(), grid.width());
    QCOMPARE(view->screen().rows(), grid.height());
    QCOMPARE(rows.size(), grid.height());
    QVERIFY(view->cellRect(top + grid.height() - 1, 0).bottom() <= view->contentsRect().bottom());
    QVERIFY(view->cellRect(top, grid.width() - 1).right() <= view->contentsRect().right());
}

void TerminalViewTest::drawsColoursAndLooks()
{
    auto view = viewOf();
    // Red behind two blanks, the view's colours reversed, bold text, the 256 colours' and
    // 24-bit backgrounds, then underlined and struck-out blanks and plain ones.
    put(*view, "\x1b[41m  \x1b[0m \x1b[7m  \x1b[0m \x1b[1mbold\x1b[0m \x1b[48;5;21m  \x1b[0m"
               "\x1b[48;2;10;200;30m  \x1b[0m\x1b[4m   \x1b[0m \x1b[9m   \x1b[0m   \r\n");
    const QImage image = view->grab().toImage();
    const ReadingColours c = view->colours();
    const qint64 top = view->screen().screenTop();
    auto centre = [&](int column) { return pixelAt(image, view->cellRect(top, column).center()); };
    QCOMPARE(centre(0), TerminalPalette::colour(TerminalColour::indexed(1), c.base));
    QCOMPARE(centre(1), TerminalPalette::colour(TerminalColour::indexed(1), c.base));
    QCOMPARE(centre(2), c.base);
    QCOMPARE(centre(3), c.text);
    QCOMPARE(centre(4), c.text);
    QVERIFY(inkIn(image, view->cellRect(top, 6), c.base));
    QCOMPARE(centre(12), TerminalPalette::colour(TerminalColour::indexed(21), c.base));
    QCOMPARE(centre(14), QColor(10, 200, 30));
    // Lines are drawn through blanks too, as a terminal draws them; plain blanks stay blank.
    for (int column : {15, 16, 17, 19, 20, 21})
        QVERIFY2(inkIn(image, view->cellRect(top, column), c.base),
                 qPrintable(QString::number(column)));
    // (Within the cell: a line's end may touch the pixel the next cell begins in.)
    for (int column : {18, 22, 23, 24})
        QVERIFY2(!inkIn(image, view->cellRect(top, column).adjusted(1, 0, -1, 0), c.base),
                 qPrintable(QString::number(column)));
}

void TerminalViewTest::drawsTheCursor()
{
    auto view = viewOf();
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    put(*view, "ab\x1b[3;5H");
    const ReadingColours c = view->colours();
    const QRectF cell = view->cellRect(view->screen().screenTop() + 2, 4);
    // With the keyboard, a block over the cell.
    QCOMPARE(pixelAt(view->grab().toImage(), cell.center()), c.text);
    // Hidden by the device, none.
    put(*view, "\x1b[?25l");
    QTRY_VERIFY(!inkIn(view->grab().toImage(), cell, c.base));
    put(*view, "\x1b[?25h");
    QTRY_COMPARE(pixelAt(view->grab().toImage(), cell.center()), c.text);
}

void TerminalViewTest::cellsFromCharacterAdvances()
{
    auto view = viewOf();
    const QFontMetricsF metrics(view->font());
    QCOMPARE(view->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // A cell holds the widest of the characters a grid holds most, whatever the font says of
    // its pitch.
    QVERIFY(view->cellSize().width() >= metrics.horizontalAdvance(QLatin1Char('M')));
    QVERIFY(view->cellSize().width() >= metrics.horizontalAdvance(QLatin1Char('0')));
    QVERIFY(view->cellSize().height() >= metrics.height() - 1);
}

void TerminalViewTest::feedsSoonAfterWhileShown()
{
    auto view = viewOf();
    const QByteArray bytes = "$ ls\r\n";
    view->receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    // Taken in cheaply, fed soon after on the feed's own thread.
    QVERIFY(view->pendingBytes() <= bytes.size());
    QTRY_COMPARE(view->pendingBytes(), 0);
    QCOMPARE(screenRows(*view).value(0), QStringLiteral("$ ls"));
    // The emulator's answer comes out of the event loop, after the feed.
    QSignalSpy answers(view.get(), &TerminalView::answered);
    put(*view, AskStatus);
    QCOMPARE(answers.count(), 0);
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toByteArray(), StatusAnswer);
}

// The view's own paints (not a grab, which paints whatever is there): the cursor's row as each
// paint found it.
class PaintedRows : public QObject {
public:
    explicit PaintedRows(TerminalView &view) : m_view(view) { view.installEventFilter(this); }
    QString last;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const TerminalScreen &screen = m_view.screen();
            const TerminalScreen::Lock lock(screen);
            last = screen.rowText(screen.screenTop() + screen.cursor().y());
            ++paints;
        }
        return false;
    }

private:
    TerminalView &m_view;
};

void TerminalViewTest::floodEndsPaintedAndAnswered()
{
    auto view = viewOf();
    PaintedRows painted(*view);
    QSignalSpy answers(view.get(), &TerminalView::answered);
    // Batches as a port hands them over, the event loop turning between them, so that the
    // feed's reports meet refreshes that are due and paints that are waiting; a question in
    // the middle.
    for (int batch = 0; batch < 300; ++batch) {
        QByteArray bytes;
        for (int line = 0; line < 40; ++line)
            bytes +=
                "batch " + QByteArray::number(batch) + " line " + QByteArray::number(line) + "\r\n";
        if (batch == 150)
            bytes += AskStatus;
        view->receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
        QCoreApplication::processEvents();
    }
    const QByteArray end = "the end";
    view->receive(reinterpret_cast<const quint8 *>(end.constData()), int(end.size()));
    // The last row reaches the screen by the view's own paint, with nothing more arriving.
    QTRY_COMPARE_WITH_TIMEOUT(painted.last, QStringLiteral("the end"), 10000);
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toByteArray(), StatusAnswer);
}

void TerminalViewTest::hiddenKeepsOnlyTheNewest()
{
    TerminalView view;
    view.resize(640, 240);
    QByteArray bytes;
    int line = 0;
    while (bytes.size() < TerminalView::PendingLimit + 100000)
        bytes += "line " + QByteArray::number(line++) + "\r\n";
    for (qsizetype at = 0; at < bytes.size(); at += 4096) {
        const QByteArray part = bytes.mid(at, 4096);
        view.receive(reinterpret_cast<const quint8 *>(part.constData()), int(part.size()));
        QVERIFY(view.pendingBytes() <= TerminalView::PendingLimit);
    }
    // Hidden, nothing was fed.
    QCOMPARE(view.screen().scrollbackRows(), 0);
    QVERIFY(view.screen().rowText(view.screen().screenTop()).isEmpty());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.pendingBytes(), 0);
    const QStringList rows = rowsOf(view);
    const int last = screenRows(view).indexOf(QStringLiteral("line %1").arg(line - 1));
    QVERIFY2(last >= 0, qPrintable(screenRows(view).join(u'|')));
    // Built from the newest part only: the first lines are gone.
    QVERIFY(!rows.contains(QStringLiteral("line 0")));
}

void TerminalViewTest::readAndClearedWhileFed()
{
    auto view = viewOf();
    QSignalSpy answered(view.get(), &TerminalView::answered);
    QByteArray bytes;
    for (int i = 0; bytes.size() < TerminalView::PendingKept; ++i)
        bytes += "\x1b[3" + QByteArray::number(i % 8) + "mrow " + QByteArray::number(i) +
                 "\x1b[0m\r\n" + AskStatus;
    view->receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    // Painted, read and found in while the feed goes on: each sees one screen.
    view->setFindText(QStringLiteral("row 1"));
    for (int i = 0; i < 5 && view->pendingBytes() > 0; ++i) {
        const QImage shot = view->grab().toImage();
        QVERIFY(!shot.isNull());
        const QStringList rows = rowsOf(*view);
        QVERIFY(!rows.isEmpty());
        QVERIFY(rows.size() <= view->screen().scrollbackLimit() + view->screen().rows());
        view->selectAll();
        view->selectedText();
        view->setFindText(QStringLiteral("row 1") + QString::number(i));
    }
    view->setFindText(QString());
    QTRY_COMPARE_WITH_TIMEOUT(view->pendingBytes(), 0, WaitMs);
    // Cleared while the feed is at the start of a megabyte: nothing fed before the clear shows
    // or answers after it.
    view->receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    QVERIFY(QTest::qWaitFor([&] { return view->pendingBytes() < bytes.size(); }, WaitMs));
    view->clear();
    answered.clear();
    put(*view, "after\r\n" + AskStatus);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toByteArray(), StatusAnswer);
    QCOMPARE(rowsOf(*view).value(0), QStringLiteral("after"));
    QCOMPARE(view->screen().scrollbackRows(), 0);
    QCOMPARE(view->pendingBytes(), 0);
}

void TerminalViewTest::goesWhileFed()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < TerminalView::PendingKept; ++i)
        bytes += "row " + QByteArray::number(i) + "\r\n" + AskStatus;
    auto view = viewOf();
    view->receive(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    QVERIFY(QTest::qWaitFor([&] { return view->pendingBytes() < bytes.size(); }, WaitMs));
    // Destroyed mid-feed: the feed stops after its slice, before the screen goes.
    view.reset();
    // What it had posted to itself goes with it.
    QCoreApplication::processEvents();
    auto next = viewOf();
    put(*next, "next");
    QCOMPARE(rowsOf(*next).value(0), QStringLiteral("next"));
}

void TerminalViewTest::holdsStillWhileRowsArrive()
{
    auto view = viewOf();
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "row " + QByteArray::number(i) + "\r\n";
    put(*view, bytes);
    QVERIFY(view->isFollowing());
    QVERIFY(!view->scrollBar()->isVisible());
    // The wheel rolled away reads back, older rows being above.
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    QVERIFY(!view->isFollowing());
    const qint64 top = view->topRow();
    QCOMPARE(top, view->screen().screenTop() - 3);
    // Shift+PageUp a page further.
    QTest::keyClick(view.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    const qint64 held = view->topRow();
    QCOMPARE(held, top - (view->screen().rows() - 1));
    const QString topText = view->screen().rowText(held);
    QTRY_VERIFY(view->scrollBar()->isVisible());
    put(*view, "new 1\r\nnew 2\r\nnew 3\r\nnew 4\r\nnew 5\r\nnew 6\r\nnew 7\r\n");
    QCOMPARE(view->topRow(), held);
    QCOMPARE(view->screen().rowText(view->topRow()), topText);
    QCOMPARE(view->newRowCount(), 7);
    QTRY_VERIFY(view->newMarker()->isVisible());
    QTRY_COMPARE(view->newMarker()->text(), QStringLiteral("7 new lines"));
    // The marker sits at the bottom, beside the newest.
    QVERIFY(view->newMarker()->geometry().center().y() > view->height() / 2);
    // Shift+PageDown goes back down; the marker brings the screen back.
    QTest::keyClick(view.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(view->topRow(), held + view->screen().rows() - 1);
    // The scroll bar counts rows above the screen, the newest at its bottom.
    QTRY_COMPARE(view->scrollBar()->value(), int(view->screen().screenTop() - view->topRow()));
    view->scrollBar()->setValue(20);
    QCOMPARE(view->topRow(), view->screen().screenTop() - 20);
    QTest::mouseClick(view->newMarker(), Qt::LeftButton);
    QVERIFY(view->isFollowing());
    QCOMPARE(view->topRow(), view->screen().screenTop());
    QTRY_VERIFY(!view->newMarker()->isVisible());
}

void TerminalViewTest::copyJoinsWrappedRows()
{
    auto view = viewOf();
    const int columns = view->screen().columns();
    // A row the device ran on past the grid's edge, a row with trailing blanks, a short one.
    const QByteArray longRow = QByteArray(columns - 3, 'a') + "bcdefg";
    put(*view, longRow + "\r\nshort   \x1b[K\r\nend\r\n");
    const qint64 top = view->screen().screenTop();
    QVERIFY(view->screen().rowContinues(top));
    view->setSelection({top, 0}, {top + 3, columns});
    QVERIFY(view->hasSelection());
    QCOMPARE(view->selectedText(), QString::fromLatin1(longRow + "\nshort\nend"));
    // Ctrl+Shift+C copies it as text.
    QApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromLatin1(longRow + "\nshort\nend"));
    // Part of a row: what lies between the places.
    view->setSelection({top + 2, 1}, {top + 2, 4});
    QCOMPARE(view->selectedText(), QStringLiteral("hor"));
    // A wide character takes two cells and is copied once.
    put(*view, "\xe6\x97\xa5\xe6\x9c\xac ok\r\n");
    const qint64 wide = view->screen().screenTop() + view->screen().cursor().y() - 1;
    view->setSelection({wide, 0}, {wide, 4});
    QCOMPARE(view->selectedText(), QStringLiteral("\u65e5\u672c"));
    view->setSelection({wide, 2}, {wide, 7});
    QCOMPARE(view->selectedText(), QStringLiteral("\u672c ok"));
}

void TerminalViewTest::mouseSelectsCellsWordsAndRows()
{
    auto view = viewOf();
    put(*view, "ls -l /usr/lib here\r\n");
    const qint64 top = view->screen().screenTop();
    auto at = [&](int column) { return view->cellRect(top, column).center().toPoint(); };
    // A drag from cell 3 to cell 5 selects "-l".
    QTest::mousePress(view.get(), Qt::LeftButton, {},
                      at(3) - QPoint(int(view->cellSize().width() / 2) - 1, 0));
    QTest::mouseMove(view.get(), at(4) + QPoint(int(view->cellSize().width() / 2) - 1, 0));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {},
                        at(4) + QPoint(int(view->cellSize().width() / 2) - 1, 0));
    QCOMPARE(view->selectedText(), QStringLiteral("-l"));
    // A double click a word, a path whole; a third click soon after the row. "Soon" is made
    // long, so that a busy machine does not make it late.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(5000);
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, at(8));
    QCOMPARE(view->selectedText(), QStringLiteral("/usr/lib"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(8));
    QCOMPARE(view->selectedText(), QStringLiteral("ls -l /usr/lib here"));
}

void TerminalViewTest::findCountsAndHighlights()
{
    auto view = viewOf();
    QByteArray bytes = "a Match here\r\n";
    for (int i = 0; i < 40; ++i)
        bytes += "filler " + QByteArray::number(i) + "\r\n";
    bytes += "match and MATCH\r\n";
    put(*view, bytes);
    QVERIFY(view->screen().scrollbackRows() > 0);
    view->openFind();
    QTest::keyClicks(view->findBar()->field(), QStringLiteral("match"));
    QCOMPARE(view->finder().count(), 3);
    // The newest first, counted from it.
    QTRY_COMPARE(view->findCountText(), QStringLiteral("1 of 3"));
    view->findOlder();
    QCOMPARE(view->findCountText(), QStringLiteral("2 of 3"));
    view->findOlder();
    QCOMPARE(view->findCountText(), QStringLiteral("3 of 3"));
    // The oldest match is in the scrollback: the view went there, and draws it marked.
    const qint64 row = view->screen().firstRow();
    QCOMPARE(view->screen().rowText(row), QStringLiteral("a Match here"));
    QVERIFY(!view->isFollowing());
    QVERIFY(view->topRow() <= row);
    const QImage image = view->grab().toImage();
    const QPointF inMatch = view->cellRect(row, 3).topLeft() + QPointF(1, 1);
    QCOMPARE(pixelAt(image, inMatch), view->colours().currentMatch);
    view->findOlder();
    QCOMPARE(view->findCountText(), QStringLiteral("1 of 3"));
    QTest::keyClick(view->findBar()->field(), Qt::Key_Escape);
    QVERIFY(!view->isFindOpen());
}

void TerminalViewTest::readByAssistiveTechnology()
{
    auto view = viewOf();
    QByteArray bytes;
    for (int i = 0; i < 30; ++i)
        bytes += "row " + QByteArray::number(i) + "\r\n";
    put(*view, bytes + "$ ");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    // Scrollback and screen, top to bottom, a row a line.
    const QString all = text->text(0, text->characterCount());
    QCOMPARE(all, view->accessibleText());
    const QStringList rows = all.split(QLatin1Char('\n'));
    QCOMPARE(rows.first(), QStringLiteral("row 0"));
    QCOMPARE(rows.value(29), QStringLiteral("row 29"));
    QCOMPARE(rows.value(30), QStringLiteral("$"));
    QCOMPARE(qsizetype(rows.size() - 1), view->screen().endRow() - view->screen().firstRow());
    // The selection where it is in that text.
    const qint64 row = view->screen().firstRow() + 12;
    view->setSelection({row, 1}, {row + 1, 3});
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(all.mid(start, end - start), QStringLiteral("ow 12\nrow"));
    QCOMPARE(all.mid(start, end - start), view->selectedText());
}

void TerminalViewTest::zoomChangesTheGrid()
{
    auto view = viewOf();
    const QSize before = view->gridSize();
    const QSizeF cell = view->cellSize();
    view->zoomBy(4);
    QVERIFY(view->cellSize().width() > cell.width());
    QVERIFY(view->gridSize().width() < before.width());
    QCOMPARE(view->screen().columns(), view->gridSize().width());
    QCOMPARE(view->screen().rows(), view->gridSize().height());
    view->resetZoom();
    QCOMPARE(view->gridSize(), before);
}

// ---- In the window

void TerminalViewTest::boxInItsPlace()
{
    window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCheckBox *box = window->TerminalBox;
    QVERIFY(!box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Terminal"));
    QCOMPARE(box->accessibleName(), QStringLiteral("Terminal"));
    QVERIFY(!box->toolTip().isEmpty());
    QCOMPARE(window->HexBox->nextInFocusChain(), box);
    // Right of the status bar, left of Close Port, clear of every other control.
    const QRect place = box->geometry();
    QVERIFY(place.left() > window->progressBar1->geometry().right());
    QVERIFY(place.right() < window->button9->geometry().left());
    QVERIFY2(box->sizeHint().width() <= place.width(),
             qPrintable(QStringLiteral("%1 %2").arg(box->sizeHint().width()).arg(place.width())));
    for (QWidget *other : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != box && other->isVisible())
            QVERIFY2(!other->geometry().intersects(place),
                     qPrintable(other->objectName() + other->accessibleName()));
    }
    // The view lies where the lines do.
    QCOMPARE(window->terminalView->parentWidget(), window->groupBox2);
    QCOMPARE(window->terminalView->geometry(), window->textBox2->geometry());
}

void TerminalViewTest::tickingShowsAndTicksKeys()
{
    window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!window->KeysToDevice->isChecked());
    window->TerminalBox->click();
    QVERIFY(window->terminalView->isVisible());
    QVERIFY(!window->textBox2->isVisible());
    QCOMPARE(window->views->shown(), window->terminalView);
    QVERIFY(window->KeysToDevice->isChecked());
    QCOMPARE(window->focusWidget(), window->terminalView);
    // Unticked, keys go on to the device from the lines.
    window->TerminalBox->click();
    QVERIFY(window->textBox2->isVisible());
    QVERIFY(!window->terminalView->isVisible());
    QVERIFY(window->KeysToDevice->isChecked());
    // Unticked by the user meanwhile, it stays so.
    window->TerminalBox->click();
    window->KeysToDevice->click();
    window->TerminalBox->click();
    QVERIFY(!window->KeysToDevice->isChecked());
    // One view at a time: Hex takes the terminal's place and the other way round.
    window->TerminalBox->click();
    window->HexBox->click();
    QVERIFY(!window->TerminalBox->isChecked());
    QVERIFY(window->hexView->isVisible());
    QVERIFY(!window->terminalView->isVisible());
    window->TerminalBox->click();
    QVERIFY(!window->HexBox->isChecked());
    QVERIFY(window->terminalView->isVisible());
    QVERIFY(!window->hexView->isVisible());
    window->TerminalBox->click();
    QVERIFY(window->textBox2->isVisible());
}

void TerminalViewTest::switchingOnShowsWhatCameBefore()
{
    window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    switchOn(*window);
    feed(*window, "U-Boot 2024.01\r\n\x1b[1mboard\x1b[0m> ");
    QVERIFY(terminal()->pendingBytes() > 0);
    window->TerminalBox->setChecked(true);
    QCOMPARE(terminal()->pendingBytes(), 0);
    const QStringList rows = screenRows(*terminal());
    QCOMPARE(rows.value(0), QStringLiteral("U-Boot 2024.01"));
    QCOMPARE(rows.value(1), QStringLiteral("board>"));
    QCOMPARE(terminal()->screen().cursor(), QPoint(7, 1));
    // The lines got the same bytes, as ever.
    QVERIFY(window->textBox2->text().contains(QStringLiteral("U-Boot 2024.01")));
}

void TerminalViewTest::gridToldToTheDevice()
{
    QVERIFY(openWindow());
    terminalOn();
    for (const QSize grow : {QSize(0, 0), QSize(240, 160), QSize(60, 20)}) {
        window->resize(window->minimumSize() + grow);
        const QSize grid = terminal()->gridSize();
        QTRY_COMPARE(terminal()->screen().columns(), grid.width());
        QCOMPARE(terminal()->screen().rows(), grid.height());
        QVERIFY(device->write(AskSize));
        QCOMPARE(readExpected(sizeAnswer(grid.height(), grid.width()).size()),
                 sizeAnswer(grid.height(), grid.width()));
    }
}

void TerminalViewTest::closeAndOpenKeepTheScreen()
{
    QVERIFY(openWindow());
    terminalOn();
    deviceWrites("boot log\r\nboard> ", QStringLiteral("board>"));
    QTest::mouseClick(window->button9, Qt::LeftButton);
    QTRY_VERIFY(!window->serialPort1->IsOpen());
    openDevice(QStringLiteral("115200"));
    VERIFY_PORT_OPEN(*window);
    QCOMPARE(screenRows(*terminal()).mid(0, 2),
             (QStringList{QStringLiteral("boot log"), QStringLiteral("board>")}));
    QCOMPARE(terminal()->screen().cursor(), QPoint(7, 1));
    // And the device goes on where it was.
    switchOn(*window);
    deviceWrites("ls", QStringLiteral("board> ls"));
}

void TerminalViewTest::answersOnlyWhileTheDeviceSees_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("shown") << "shown";
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("port closed") << "closed";
}

void TerminalViewTest::answersOnlyWhileTheDeviceSees()
{
    QFETCH(QString, when);
    QVERIFY(openWindow());
    terminalOn();
    const QByteArray question = "ready\r\n" + AskSize;
    if (when == u"shown") {
        QVERIFY(device->write(question));
        const QByteArray answer =
            sizeAnswer(terminal()->screen().rows(), terminal()->screen().columns());
        QCOMPARE(readExpected(answer.size()), answer);
    } else if (when == u"hidden") {
        window->TerminalBox->setChecked(false);
        QVERIFY(device->write(question));
        QTRY_VERIFY_WITH_TIMEOUT(window->textBox2->text().contains(QStringLiteral("ready")),
                                 WaitMs);
        QVERIFY(nothingMoreFrom(*device));
        // Shown again, it does not answer a question it was not shown.
        window->TerminalBox->setChecked(true);
    } else {
        QTest::mouseClick(window->button9, Qt::LeftButton);
        QTRY_VERIFY(!window->serialPort1->IsOpen());
        // What the lines get reaches the terminal too: a question from elsewhere goes unsent.
        switchOn(*window);
        QSignalSpy answered(terminal(), &TerminalView::answered);
        feed(*window, question);
        QTRY_COMPARE(answered.count(), 1);
        openDevice(QStringLiteral("115200"));
        VERIFY_PORT_OPEN(*window);
        switchOn(*window);
    }
    // The next question's answer is the first thing the device reads: nothing went before it.
    QVERIFY(device->write(AskStatus));
    QCOMPARE(readExpected(StatusAnswer.size()), StatusAnswer);
    // The capture holds what the device sent, no answer.
    QVERIFY(!captured().contains("R"));
    QVERIFY(!captured().contains(StatusAnswer));
}

void TerminalViewTest::keysInTheDevicesModes_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("key");
    QTest::addColumn<Mods>("mods");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray normal;
    const QByteArray cursorKeys = "\x1b[?1h";
    const Mods none = Qt::NoModifier;
    QTest::newRow("Up") << normal << int(Qt::Key_Up) << none << QByteArray("\x1b[A");
    QTest::newRow("Up, application cursor keys")
        << cursorKeys << int(Qt::Key_Up) << none << QByteArray("\x1bOA");
    QTest::newRow("Left, application cursor keys")
        << cursorKeys << int(Qt::Key_Left) << none << QByteArray("\x1bOD");
    QTest::newRow("Home") << normal << int(Qt::Key_Home) << none << QByteArray("\x1b[H");
    QTest::newRow("Home, application cursor keys")
        << cursorKeys << int(Qt::Key_Home) << none << QByteArray("\x1bOH");
    QTest::newRow("Page Up") << normal << int(Qt::Key_PageUp) << none << QByteArray("\x1b[5~");
    QTest::newRow("Delete") << normal << int(Qt::Key_Delete) << none << QByteArray("\x1b[3~");
    QTest::newRow("F1") << normal << int(Qt::Key_F1) << none << QByteArray("\x1bOP");
    QTest::newRow("F5") << normal << int(Qt::Key_F5) << none << QByteArray("\x1b[15~");
    // Text, Ctrl and Alt keys as the console sends them; Enter as a terminal's.
    QTest::newRow("Enter") << normal << int(Qt::Key_Return) << none << QByteArray("\r");
    QTest::newRow("Enter, application cursor keys")
        << cursorKeys << int(Qt::Key_Return) << none << QByteArray("\r");
    const Mods keypad = Qt::KeypadModifier;
    const QByteArray keypadMode = "\x1b=";
    QTest::newRow("keypad Enter") << normal << int(Qt::Key_Enter) << keypad << QByteArray("\r");
    QTest::newRow("keypad Enter, application keypad")
        << keypadMode << int(Qt::Key_Enter) << keypad << QByteArray("\x1bOM");
    QTest::newRow("keypad 5") << normal << int(Qt::Key_5) << keypad << QByteArray("5");
    QTest::newRow("keypad 5, application keypad")
        << keypadMode << int(Qt::Key_5) << keypad << QByteArray("\x1bOu");
    QTest::newRow("Ctrl+C") << normal << int(Qt::Key_C) << Mods(Qt::ControlModifier)
                            << QByteArray("\x03");
    QTest::newRow("Alt+x") << normal << int(Qt::Key_X) << Mods(Qt::AltModifier)
                           << QByteArray("\x1bx");
    QTest::newRow("Backspace") << normal << int(Qt::Key_Backspace) << none << QByteArray("\x7f");
    QTest::newRow("Tab") << normal << int(Qt::Key_Tab) << none << QByteArray("\t");
}

void TerminalViewTest::keysInTheDevicesModes()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, key);
    QFETCH(Mods, mods);
    QFETCH(QByteArray, bytes);
    QVERIFY(openWindow());
    // Whatever the send's line end, Enter is a terminal's.
    window->LineEnd->setCurrentIndex(window->LineEnd->findText(QStringLiteral("CR LF")));
    terminalOn();
    deviceWrites(mode + "mode set", QStringLiteral("mode set"));
    QTest::keyClick(terminal(), Qt::Key(key), mods);
    QCOMPARE(readExpected(bytes.size()), bytes);
}

void TerminalViewTest::viewKeepsItsKeys()
{
    QVERIFY(openWindow());
    terminalOn();
    QByteArray rows;
    for (int i = 0; i < 60; ++i)
        rows += "row " + QByteArray::number(i) + "\r\n";
    deviceWrites(rows, QStringLiteral("row 59"));
    // Shift+PageUp reads back and sends nothing; typing brings the screen back.
    QTest::keyClick(terminal(), Qt::Key_PageUp, Qt::ShiftModifier);
    QVERIFY(!terminal()->isFollowing());
    QTest::keyClick(terminal(), Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(terminal(), Qt::Key_PageUp, Qt::ShiftModifier);
    QVERIFY(!terminal()->isFollowing());
    // Ctrl+Shift+F finds, Ctrl+Shift+C copies; neither reaches the device.
    terminal()->setSelection({terminal()->screen().screenTop(), 0},
                             {terminal()->screen().screenTop(), 3});
    QTest::keyClick(terminal(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), terminal()->selectedText());
    QTest::keyClick(terminal(), Qt::Key_X);
    QVERIFY(terminal()->isFollowing());
    QCOMPARE(readExpected(1), QByteArray("x"));
    QTest::keyClick(terminal(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(terminal()->isFindOpen());
    QVERIFY(nothingMoreFrom(*device));
    QCOMPARE(device->readAll(100), QByteArray());
}

void TerminalViewTest::pasteBracketedOnlyWhenAsked_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray() << QByteArray("echo hi");
    QTest::newRow("bracketed") << QByteArray("\x1b[?2004h")
                               << QByteArray("\x1b[200~echo hi\x1b[201~");
    QTest::newRow("bracketed, then not")
        << QByteArray("\x1b[?2004h\x1b[?2004l") << QByteArray("echo hi");
}

void TerminalViewTest::pasteBracketedOnlyWhenAsked()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, bytes);
    QVERIFY(openWindow());
    terminalOn();
    deviceWrites(mode + "$ ", QStringLiteral("$"));
    QApplication::clipboard()->setText(QStringLiteral("echo hi"));
    QTest::keyClick(terminal(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(readExpected(bytes.size()), bytes);
}

void TerminalViewTest::clearBufferClearsScreen()
{
    window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    switchOn(*window);
    window->TerminalBox->setChecked(true);
    QByteArray bytes;
    for (int i = 0; i < 50; ++i)
        bytes += "row " + QByteArray::number(i) + "\r\n";
    feed(*window, bytes + "\x1b[5;5Hthere");
    QTRY_COMPARE(terminal()->pendingBytes(), 0);
    QVERIFY(terminal()->screen().scrollbackRows() > 0);
    QTest::mouseClick(window->Clearing, Qt::LeftButton);
    QCOMPARE(terminal()->screen().scrollbackRows(), 0);
    QCOMPARE(terminal()->screen().cursor(), QPoint(0, 0));
    QVERIFY(terminal()->accessibleText().trimmed().isEmpty());
    // What comes next starts at the top.
    feed(*window, "again");
    QTRY_COMPARE(screenRows(*terminal()).value(0), QStringLiteral("again"));
}

void TerminalViewTest::captureUntouched_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("terminal shown") << true;
    QTest::newRow("terminal hidden") << false;
}

void TerminalViewTest::captureUntouched()
{
    QFETCH(bool, shown);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(openWindow());
    window->timer1->stop();
    window->TerminalBox->setChecked(shown);
    QByteArray sent;
    for (int i = 0; i < 20; ++i)
        sent += "\x1b[1;3" + QByteArray::number(i % 8) + "mline " + QByteArray::number(i) +
                "\x1b[0m\r\n\x1b[6n\x1b[c";
    sent += "\x1b[2J\x1b[Hend";
    QVERIFY(device->write(sent));
    QTRY_COMPARE_WITH_TIMEOUT(captured().size(), sent.size(), WaitMs);
    QCOMPARE(captured(), sent);
    DialogScript script({QStringLiteral("name capture.bin"), QStringLiteral("Yes")}, window.get(),
                        folder.path());
    window->PufferSave->click();
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join(u"; ")));
    QFile file(folder.filePath(QStringLiteral("capture.bin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), sent);
    if (shown)
        QVERIFY(screenRows(*terminal()).value(0).startsWith(QStringLiteral("end")));
}

QTEST_MAIN(TerminalViewTest)
#include "tst_terminalview.moc"
