#include "app/Form1.h"
#include "support/WindowFixture.h"
#include "view/FindBar.h"
#include "view/LineLayout.h"
#include "view/ReceiveView.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace Tervane;
using namespace Tervane::Test;

// Reading the receive view where it is: scrolling back while lines arrive, selecting and
// copying, finding and filtering, the line in progress, and all of it through assistive
// technology.
class ViewReadingTest : public QObject {
    Q_OBJECT

private slots:
    void copied_data();
    void copied();
    void dragAcrossWrappedRows();
    void keyboardSelectsAndCopies();
    void found_data();
    void found();
    void foundInsideALongLine_data();
    void foundInsideALongLine();
    void longLineRowsFoundAgain_data();
    void longLineRowsFoundAgain();
    void arrivingLinesFoundAndHighlighted();
    void holdsStillWhileLinesArrive();
    void wheelAndKeysScroll();
    void scrollsUpIntoALongLine();
    void filterFollowsArrivingLines();
    void lineInProgress();
    void accessibleSelectionAndCaret();
    void trimKeepsPlace();
    void neverTakesTypedText();
    void contextMenuCopies();
};

namespace {

// A view of its own, shown, in the window's font, with `lines` (oldest first; one character
// per received byte).
std::unique_ptr<ReceiveView> viewWith(const QList<QByteArray> &lines, QSize size = {320, 200})
{
    auto view = std::make_unique<ReceiveView>();
    QFont font = view->font();
    font.setPointSizeF(12.5);
    font.setBold(true);
    view->setFont(font);
    view->resize(size);
    for (const QByteArray &line : lines)
        view->prependLine(QString::fromLatin1(line));
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("view not exposed");
    return view;
}

QList<QByteArray> numbered(int count, const char *text = "line")
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines << QByteArray(text) + ' ' + QByteArray::number(i);
    return lines;
}

const QList<QByteArray> CopyLines = {
    "0>boot: start",
    "1>temp 21\xC2\xB0"
    "C",
    "2>\x1b[31mERROR\x1b[0m disk",
    "3>a\tb\x01"
    "c\r",
    "4>last line",
};

// The point at the middle of row `row` of the view's lines, `x` pixels in.
QPoint rowPoint(const ReceiveView &view, int row, int x)
{
    const int height = QFontMetrics(view.font()).height();
    return QPoint(view.contentsRect().left() + 2 + x,
                  view.contentsRect().top() + 1 + row * height + height / 2);
}

} // namespace

void ViewReadingTest::copied_data()
{
    QTest::addColumn<qint64>("anchorLine");
    QTest::addColumn<int>("anchorOffset");
    QTest::addColumn<qint64>("caretLine");
    QTest::addColumn<int>("caretOffset");
    QTest::addColumn<QString>("text");
    // Lines are counted oldest first; the newest (4) is drawn on top.
    QTest::newRow("part of a line") << qint64(4) << 2 << qint64(4) << 6 << "last";
    QTest::newRow("part of a line, dragged back") << qint64(4) << 6 << qint64(4) << 2 << "last";
    QTest::newRow("one line whole") << qint64(4) << 0 << qint64(4) << 11 << "4>last line\n";
    QTest::newRow("two lines, dragged down")
        << qint64(4) << 2 << qint64(3) << 3 << QString::fromUtf8("3>a\nlast line");
    QTest::newRow("two lines, dragged up")
        << qint64(3) << 3 << qint64(4) << 2 << QString::fromUtf8("3>a\nlast line");
    QTest::newRow("UTF-8") << qint64(1) << 7 << qint64(1) << 12 << QString::fromUtf8("21°C");
    QTest::newRow("colour sequences left out")
        << qint64(2) << 0 << qint64(2) << 23 << "2>ERROR disk\n";
    QTest::newRow("control characters as pictures, a TAB as itself")
        << qint64(3) << 0 << qint64(3) << 8 << QString::fromUtf8("3>a\tb\u2401c\n");
    QTest::newRow("several lines, oldest first")
        << qint64(2) << 0 << qint64(0) << 13
        << QString::fromUtf8("0>boot: start\n1>temp 21°C\n2>ERROR disk\n");
    QTest::newRow("several lines, dragged up")
        << qint64(0) << 5 << qint64(2) << 2 << QString::fromUtf8("0>boo\n1>temp 21°C\nERROR disk");
    QTest::newRow("to the start of the line below")
        << qint64(4) << 0 << qint64(3) << 0 << "4>last line\n";
    QTest::newRow("all lines") << qint64(-1) << 0 << qint64(-1) << 0
                               << QString::fromUtf8("0>boot: start\n1>temp 21°C\n2>ERROR "
                                                    "disk\n3>a\tb\u2401c\n4>last line\n");
}

void ViewReadingTest::copied()
{
    QFETCH(qint64, anchorLine);
    QFETCH(int, anchorOffset);
    QFETCH(qint64, caretLine);
    QFETCH(int, caretOffset);
    QFETCH(QString, text);
    auto view = viewWith(CopyLines);
    view->setFocus();
    if (anchorLine < 0)
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    else
        view->setSelection({anchorLine, anchorOffset}, {caretLine, caretOffset});
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The selection survives lines arriving after it.
    view->prependLine(QStringLiteral("5>new"));
    QCOMPARE(view->selectedText(), text);
}

void ViewReadingTest::dragAcrossWrappedRows()
{
    // One long line that wraps over several rows, under an older short one.
    const QByteArray long_ = "0>" + QByteArray("abcdefghij").repeated(6);
    auto view = viewWith({"older", long_}, {160, 200});
    QTest::mousePress(view.get(), Qt::LeftButton, {}, rowPoint(*view, 0, 0));
    QTest::mouseMove(view.get(), rowPoint(*view, 1, 40));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, rowPoint(*view, 1, 40));
    const QString selected = view->selectedText();
    // More than a row of the line, from its start, and nothing of the line below.
    QVERIFY2(QString::fromLatin1(long_).startsWith(selected), qPrintable(selected));
    const int firstRowChars =
        int(view->width() / QFontMetricsF(view->font()).horizontalAdvance(u'a'));
    QVERIFY2(selected.size() > firstRowChars / 2 && selected.size() < long_.size(),
             qPrintable(selected));

    // Dragged on into the line below: the older line comes first in the copy.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, rowPoint(*view, 0, 0));
    QTest::mouseMove(view.get(), rowPoint(*view, 12, 100));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, rowPoint(*view, 12, 100));
    QCOMPARE(view->selectedText(),
             QStringLiteral("older\n") + QString::fromLatin1(long_) + QLatin1Char('\n'));
}

void ViewReadingTest::keyboardSelectsAndCopies()
{
    auto view = viewWith({"0>older", "1>newer"});
    // Tab or a click gives the view focus.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, rowPoint(*view, 0, 0));
    QVERIFY(view->hasFocus());
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0>\n1>newer"));
    // Double-click a word, a third click the line.
    const QPoint word = rowPoint(*view, 1, 30);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, word);
    QCOMPARE(view->selectedText(), QStringLiteral("older"));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, word);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, word);
    QCOMPARE(view->selectedText(), QStringLiteral("0>older\n"));
    // Shift+click extends from where the selection started.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, rowPoint(*view, 0, 0));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(*view, 1, 300));
    QCOMPARE(view->selectedText(), QStringLiteral("0>older\n1>newer\n"));
}

void ViewReadingTest::found_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("steps"); // o: older (Enter), n: newer (Shift+Enter)
    QTest::addColumn<QStringList>("shown");
    // Lines, oldest first: 0 "Temp 21°C", 1 "temp 22°C", 2 TE<colour>MP ok, 3 nothing,
    // 4 "TEMP TEMP".
    QTest::newRow("case ignored") << "temp"
                                  << "oo" << QStringList{"1 of 5", "2 of 5", "3 of 5"};
    QTest::newRow("older past the oldest")
        << "temp"
        << "oooooo"
        << QStringList{"1 of 5", "2 of 5", "3 of 5", "4 of 5", "5 of 5", "1 of 5", "2 of 5"};
    QTest::newRow("newer past the newest") << "temp"
                                           << "nn" << QStringList{"1 of 5", "5 of 5", "4 of 5"};
    QTest::newRow("UTF-8") << QString::fromUtf8("°c") << "o" << QStringList{"1 of 2", "2 of 2"};
    QTest::newRow("split by a colour sequence") << "temp ok"
                                                << "o" << QStringList{"1 of 1", "1 of 1"};
    QTest::newRow("no match") << "xyz"
                              << "on" << QStringList{"No match", "No match", "No match"};
}

void ViewReadingTest::found()
{
    QFETCH(QString, needle);
    QFETCH(QString, steps);
    QFETCH(QStringList, shown);
    auto view = viewWith({"0>Temp 21\xC2\xB0"
                          "C",
                          "1>temp 22\xC2\xB0"
                          "C",
                          "2>\x1b[32mTE\x1b[0mMP ok", "3>nothing", "4>TEMP TEMP"});
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(view->isFindOpen());
    QLineEdit *field = view->findBar()->field();
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, needle);
    QStringList seen{view->findBar()->countLabel()->text()};
    for (QChar step : steps) {
        QTest::keyClick(field, Qt::Key_Return, step == u'n' ? Qt::ShiftModifier : Qt::NoModifier);
        seen << view->findBar()->countLabel()->text();
    }
    QCOMPARE(seen, shown);
    // F3 in the view goes on like Enter; Esc closes the field and clears the highlights.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!view->isFindOpen());
    QCOMPARE(view->finder().count(), 0);
}

namespace {

// How many pixels of `view`'s lines area are painted in the current match's colour.
int currentMatchPixels(ReceiveView &view)
{
    view.repaint();
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == QColor(255, 150, 50);
    return count;
}

} // namespace

void ViewReadingTest::foundInsideALongLine_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("newer");
    // A line of about 6.4 KB wraps into far more rows than the view shows; the match lies
    // `before` characters into it and `after` characters before its end.
    QTest::newRow("at the end of the newest line") << 6400 << 0 << 0;
    QTest::newRow("at the end, lines newer above") << 6400 << 0 << 30;
    QTest::newRow("in the middle, lines newer above") << 3200 << 3200 << 30;
    QTest::newRow("near the start") << 40 << 6400 << 5;
}

void ViewReadingTest::foundInsideALongLine()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, newer);
    QList<QByteArray> lines = numbered(20, "older");
    const QByteArray filler("the quick brown fox jumps over the lazy dog ");
    QByteArray longLine;
    while (longLine.size() < before)
        longLine += filler;
    longLine.truncate(before);
    longLine += "NEEDLE";
    QByteArray rest;
    while (rest.size() < after)
        rest += filler;
    rest.truncate(after);
    lines << longLine + rest;
    lines << numbered(newer, "newer");
    auto view = viewWith(lines);
    view->openFind();
    view->setFindText(QStringLiteral("needle"));
    QCOMPARE(view->findCountText(), QStringLiteral("1 of 1"));
    // The current match is in sight, on a row wholly inside the view.
    QVERIFY2(currentMatchPixels(*view) > 20, "the current match is out of sight");
    // So it is after going round to it again from elsewhere.
    view->scrollToNewest();
    view->findOlder();
    QVERIFY2(currentMatchPixels(*view) > 20, "the current match is out of sight");
}

void ViewReadingTest::longLineRowsFoundAgain_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("textStart"); // where the device's text starts: after a stamp
    // Pieces repeated into a line of about 20,000 characters; the rows of a row deep in it,
    // found from kept row starts, are those laid out from the line's start.
    QTest::newRow("text") << QByteArray("the quick brown fox jumps over the lazy dog ") << 0;
    QTest::newRow("bold and plain words, colours")
        << QByteArray("\x1b[1mBOLD words\x1b[0m thin words \x1b[3;31mitalic red\x1b[m ") << 0;
    QTest::newRow("UTF-8, controls, escapes, high bytes")
        << QByteArray("temp 21\xC2\xB0"
                      "C \x01\x7f\x1b[2J\x85\xff\xE2\x82\xAC "
                      "wide \xE4\xB8\xAD\xE6\x96\x87 ")
        << 0;
    // The first "12>" stands for a stamp; TAB stops count from after it on the first row.
    QTest::newRow("TABs after a stamp")
        << QByteArray("12>a\tbc\tdefghijklm\tn \x1b[1mbold\tx\x1b[0m\t\t") << 3;
}

void ViewReadingTest::longLineRowsFoundAgain()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, textStart);
    QByteArray bytes;
    while (bytes.size() < 20000)
        bytes += piece;
    const QString line = QString::fromLatin1(bytes);
    // A plain font, so that bold is wider.
    QFont font;
    font.setPointSizeF(12.5);
    Glyphs glyphs;
    glyphs.setFont(font);
    LineLooks looks;
    LineLayout layout(glyphs, looks);
    layout.setArea(QRectF(2, 1, 297, 10'000'000));
    const qreal height = layout.rowHeight();
    // The first piece of each row, by a hit test at its left edge, laid out from the start.
    auto rowBegin = [&](qsizetype row) {
        qsizetype offset = -1;
        layout.hitTest(line, textStart, {}, 1, 1e9, QPointF(2.5, 1 + (qreal(row) + 0.5) * height),
                       &offset);
        return offset;
    };
    const qreal end = layout.measure(line, textStart, {}, 1, 1e9);
    const qsizetype rows = qsizetype(qRound((end - 1) / height));
    QVERIFY(rows > 100);
    // Deep rows first, then back up and forth, so kept starts are used both ways.
    for (const qsizetype row : {rows - 1, qsizetype(5), rows / 2, qsizetype(33), rows - 40,
                                qsizetype(0), qsizetype(64), rows / 3}) {
        const RowStart start = layout.rowStart(7, line, textStart, row);
        // The first row starts at the line's start, before any colour sequence.
        QCOMPARE(start.offset, row == 0 ? 0 : rowBegin(row));
        QCOMPARE(layout.rowOf(7, line, textStart, start.offset), row);
        // A row laid out from its kept start breaks where it breaks laid out from the start.
        if (row + 1 < rows) {
            qsizetype next = -1;
            layout.hitTest(line, textStart, start, 0, 2 * height, QPointF(2.5, 1.5 * height),
                           &next);
            QCOMPARE(next, rowBegin(row + 1));
        }
    }
    QCOMPARE(layout.rowCount(7, line, textStart, rows + 10), rows);
    QCOMPARE(layout.rowCount(7, line, textStart, 3), qsizetype(3));
    QCOMPARE(layout.rowOf(7, line, textStart, line.size()), rows - 1);
    // Another width lays the line out anew.
    layout.setArea(QRectF(2, 1, 150, 10'000'000));
    QVERIFY(layout.rowCount(7, line, textStart, 10 * rows) > rows);
}

void ViewReadingTest::arrivingLinesFoundAndHighlighted()
{
    auto view = viewWith(numbered(50, "ok"));
    view->openFind();
    view->setFindText(QStringLiteral("err"));
    QCOMPARE(view->findCountText(), QStringLiteral("No match"));
    const QImage before = view->grab().toImage();
    view->prependLine(QStringLiteral("0>ERR one"));
    view->prependLine(QStringLiteral("0>ok"));
    view->prependLine(QStringLiteral("0>two err"));
    QCOMPARE(view->finder().count(), 2);
    // The count shown follows after the throttled repaint.
    QTRY_COMPARE_WITH_TIMEOUT(view->findBar()->countLabel()->text(), QStringLiteral("2 of 2"),
                              10000);
    view->findNewer();
    QCOMPARE(view->findCountText(), QStringLiteral("1 of 2"));
    // The matches are drawn highlighted.
    view->repaint();
    const QImage after = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int highlighted = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            highlighted += QColor(after.pixel(x, y)) == QColor(255, 226, 80) ||
                           QColor(after.pixel(x, y)) == QColor(255, 150, 50);
    QVERIFY2(highlighted > 50, qPrintable(QString::number(highlighted)));
    QVERIFY(before != after);
}

void ViewReadingTest::holdsStillWhileLinesArrive()
{
    auto view = viewWith(numbered(300));
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    QVERIFY(!view->isFollowing());
    QVERIFY(view->scrollBar()->isVisible());
    const qint64 top = view->topLine();
    QVERIFY(top < 299);
    const QPoint probe = rowPoint(*view, 2, 5);
    const TextPosition under = view->positionAt(probe);
    const QRect left(0, 0, 30, view->height());
    const QImage shown = view->grab(left).toImage();
    for (int i = 0; i < 1000; ++i)
        view->prependLine(QStringLiteral("arrived %1").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(view->newLinesMarker()->text(), QStringLiteral("1000 new lines"),
                              10000);
    // The line under the reader's eye stays where it is.
    QCOMPARE(view->topLine(), top);
    QCOMPARE(view->positionAt(probe), under);
    QCOMPARE(view->grab(left).toImage(), shown);
    QVERIFY(view->newLinesMarker()->isVisible());
    QCOMPARE(view->newLinesMarker()->text(), QStringLiteral("1000 new lines"));

    // Home returns to the newest line and follows again.
    QTest::keyClick(view.get(), Qt::Key_Home);
    QVERIFY(view->isFollowing());
    QVERIFY(!view->newLinesMarker()->isVisible());
    QVERIFY(!view->scrollBar()->isVisible());
    view->prependLine(QStringLiteral("newest"));
    QCOMPARE(view->topLine(), view->lines().end() - 1);

    // So does a click on the marker.
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    view->prependLine(QStringLiteral("one more"));
    QTRY_COMPARE_WITH_TIMEOUT(view->newLinesMarker()->text(), QStringLiteral("1 new line"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view->newLinesMarker()->isVisible(), 10000);
    QTest::mouseClick(view->newLinesMarker(), Qt::LeftButton);
    QVERIFY(view->isFollowing());
}

void ViewReadingTest::wheelAndKeysScroll()
{
    auto view = viewWith(numbered(100));
    view->setFocus();
    const qint64 newest = view->lines().end() - 1;
    QWheelEvent down(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), {}, {0, -120},
                     Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &down);
    QCOMPARE(view->topLine(), newest - 3);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QCOMPARE(view->topLine(), newest - 4);
    QTest::keyClick(view.get(), Qt::Key_Up);
    QTest::keyClick(view.get(), Qt::Key_Up);
    QCOMPARE(view->topLine(), newest - 2);
    QTest::keyClick(view.get(), Qt::Key_End);
    QCOMPARE(view->topLine(), view->lines().first());
    QCOMPARE(view->scrollBar()->value(), view->scrollBar()->maximum());
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    QVERIFY(view->topLine() > view->lines().first());
    // The scroll bar moves the view too; at its top the view follows again.
    view->scrollBar()->setValue(10);
    QCOMPARE(view->topLine(), newest - 10);
    view->scrollBar()->setValue(0);
    QVERIFY(view->isFollowing());
    QWheelEvent up(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), {}, {0, 120}, Qt::NoButton,
                   {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &up);
    QVERIFY(view->isFollowing());
}

void ViewReadingTest::scrollsUpIntoALongLine()
{
    QByteArray longLine;
    while (longLine.size() < 30000)
        longLine +=
            "the quick \x1b[1mbrown\x1b[0m fox " + QByteArray::number(longLine.size()) + ' ';
    auto view = viewWith({"older", longLine, "newer"});
    const qint64 serial = view->lines().end() - 2;
    const QStringView line = view->lines().at(serial);
    view->scrollToLine(serial - 1);
    view->setFocus();
    // A row up from the line below shows the long line's last row at the top: the place at its
    // right end is the line's end.
    QTest::keyClick(view.get(), Qt::Key_Up);
    QCOMPARE(view->topLine(), serial);
    const QPoint right = rowPoint(*view, 0, view->contentsRect().width() - 40);
    QCOMPARE(view->positionAt(right), (TextPosition{serial, line.size()}));
    // Each row further up starts before the one below it, and what is shown is drawn.
    qsizetype below = view->positionAt(rowPoint(*view, 0, 1)).offset;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(view.get(), Qt::Key_Up);
        const TextPosition top = view->positionAt(rowPoint(*view, 0, 1));
        QCOMPARE(top.line, serial);
        QVERIFY2(top.offset < below && top.offset > below - 200, qPrintable(QString::number(i)));
        below = top.offset;
    }
    // And down again, back to the line below.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(view.get(), Qt::Key_PageDown);
    QCOMPARE(view->topLine(), serial - 1);
}

void ViewReadingTest::filterFollowsArrivingLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 40; ++i)
        lines << (i % 4 == 0 ? "ERR " : "ok ") + QByteArray::number(i);
    auto view = viewWith(lines);
    view->openFind();
    view->setFindText(QStringLiteral("err"));
    QTest::mouseClick(view->findBar()->filterButton(), Qt::LeftButton);
    QVERIFY(view->isFiltered());
    // Only matching lines are shown, newest first.
    QCOMPARE(view->topLine(), qint64(36));
    const TextPosition second =
        view->positionAt(QPointF(10, view->findBar()->height() + 6 + view->fontMetrics().height()));
    QCOMPARE(second.line, qint64(32));
    view->prependLine(QStringLiteral("ok 40"));
    QCOMPARE(view->topLine(), qint64(36));
    view->prependLine(QStringLiteral("ERR 41"));
    QCOMPARE(view->topLine(), qint64(41));
    // Scrolled back to a match, the filter switched off keeps the same line at the top.
    view->scrollToLine(28);
    QCOMPARE(view->topLine(), qint64(28));
    QTest::mouseClick(view->findBar()->filterButton(), Qt::LeftButton);
    QVERIFY(!view->isFiltered());
    QCOMPARE(view->topLine(), qint64(28));
    // Switched on while held on a line that does not match: the nearest older match.
    view->scrollToLine(27);
    view->setFilter(true);
    QCOMPARE(view->topLine(), qint64(24));
    // Copy in the filter takes only the lines shown.
    view->selectAll();
    QVERIFY(view->selectedText().startsWith(QStringLiteral("ERR 0\nERR 4\n")));
}

void ViewReadingTest::lineInProgress()
{
    auto window = makeWindow();
    window->resize(727, 302);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    switchOn(*window);
    ReceiveView *view = window->textBox2;
    const QImage empty = view->grab().toImage();
    feed(*window, "esp32> ");
    QCOMPARE(view->pendingLine(), QStringLiteral("0>esp32> "));
    QCOMPARE(view->lineCount(), 0);
    QCOMPARE(view->text(), QString());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Line in progress: 0>esp32> "));
    QTRY_VERIFY_WITH_TIMEOUT(view->grab().toImage() != empty, 10000);
    // A progress line ending in CR shows as it is.
    feed(*window, "\n50%\r");
    QCOMPARE(view->line(0), QStringLiteral("0>esp32> "));
    QCOMPARE(view->pendingLine(), QStringLiteral("0>50%\r"));
    QCOMPARE(captured(), QByteArray("0>esp32> \r\n0>50%\r"));
    // Completed, it is an ordinary line.
    feed(*window, "\n");
    QCOMPARE(view->pendingLine(), QString());
    QCOMPARE(view->text(), QStringLiteral("0>50%\r\r\n0>esp32> \r\n"));
    // Cleared with the capture mid-line, it is no line in progress any more.
    feed(*window, "half");
    QVERIFY(!view->pendingLine().isEmpty());
    window->button4_Click_1();
    QCOMPARE(view->pendingLine(), QString());
    QVERIFY(!iface->text(QAccessible::Description).contains(QStringLiteral("in progress")));
}

void ViewReadingTest::accessibleSelectionAndCaret()
{
    auto view = viewWith({"0>older", "1>n\xC2\xB0w"});
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view.get());
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(iface->state().focusable);
    QCOMPARE(text->selectionCount(), 0);
    // The accessible text is "1>n°w\r\n0>older\r\n"; select "°w" and the start of the line
    // below.
    text->setSelection(0, 3, 9);
    QCOMPARE(text->selectionCount(), 1);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, 9);
    QCOMPARE(text->cursorPosition(), 9);
    QCOMPARE(view->selectedText(), QString::fromUtf8("0>\n°w"));
    text->setCursorPosition(2);
    QCOMPARE(text->selectionCount(), 0);
    QCOMPARE(text->cursorPosition(), 2);
    // A selection made with the keys reads back the same way.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    text->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 3);
}

void ViewReadingTest::trimKeepsPlace()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 100; ++i)
        lines << "line " + QByteArray::number(i).rightJustified(3, '0');
    auto view = viewWith(lines);
    // Finding moves to the newest match; then the reader scrolls on.
    view->setFindText(QStringLiteral("line 04"));
    QCOMPARE(view->topLine(), qint64(49));
    view->scrollToLine(50);
    view->setSelection({60, 0}, {40, 3});
    const qsizetype found = view->finder().count();
    const qsizetype lineLength = view->line(0).size() + 2;
    const qsizetype limit = view->textLength() - 45 * lineLength;
    view->trimOldest(limit);
    QVERIFY(view->textLength() <= limit);
    QCOMPARE(view->lines().first(), qint64(45));
    QCOMPARE(view->topLine(), qint64(50));
    QCOMPARE(view->selection().bottom(), (TextPosition{45, 0}));
    QCOMPARE(view->selection().top(), (TextPosition{60, 0}));
    // 040 to 049: the ones dropped are gone from the count.
    QCOMPARE(found, qsizetype(10));
    QCOMPARE(view->finder().count(), qsizetype(5));
    QCOMPARE(view->text().size(), view->textLength());
    // Dropped past the held line: the oldest line left is at the top.
    view->trimOldest(view->textLength() - 10 * lineLength);
    QCOMPARE(view->topLine(), view->lines().first());
    QCOMPARE(view->accessibleLength(), view->accessibleText().size());
}

void ViewReadingTest::neverTakesTypedText()
{
    auto view = viewWith({"0>a"});
    view->setFocus();
    QTest::keyClicks(view.get(), QStringLiteral("typed"));
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QCOMPARE(view->text(), QStringLiteral("0>a\r\n"));
}

void ViewReadingTest::contextMenuCopies()
{
    auto view = viewWith({"0>older", "1>newer"});
    view->selectAll();
    QStringList seen;
    QString toolTip;
    QGuiApplication::clipboard()->clear();
    // The menu runs its own loop: it is read and used from inside it.
    QTimer::singleShot(100, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            seen << action->text();
        QAction *copy = menu->actions().value(0);
        toolTip = copy->toolTip();
        copy->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view.get(), &event);
    QCOMPARE(seen, (QStringList{"Copy", "Select All", "Find...", "", "Monospace", "Zoom In",
                                "Zoom Out", "Normal Size"}));
    QVERIFY(toolTip.contains(QStringLiteral("oldest first")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0>older\n1>newer\n"));
}

QTEST_MAIN(ViewReadingTest)
#include "tst_viewreading.moc"
