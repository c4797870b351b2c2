#include "app/Form1.h"
#include "support/PtyWindow.h"
#include "support/WindowFixture.h"
#include "view/FindBar.h"
#include "view/HexView.h"
#include "view/ReceiveView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace Tervane;
using namespace Tervane::Test;

// The hex view: bytes cut into rows with their times, drawn, copied and found; and switching
// the real window between text and hex while lines arrive.
class HexViewTest : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void everyByteDrawn();
    void rowInProgressGrows();
    void rowTimes();
    void sentRowsApart();
    void oldestRowsDropped();
    void hexParsed_data();
    void hexParsed();
    void found_data();
    void found();
    void foundMatchComesIntoView();
    void filterShowsRowsWithAMatch();
    void copied_data();
    void copied();
    void contextMenuCopiesHexBytes();
    void holdsStillWhileRowsArrive();
    void coloursAsTheLineView();
    void zoomsAsTheLineView();
    void readByAssistiveTechnology();
    void switchingKeepsCaptureAndText();
    void clearBufferClearsRows();
    void sentRowsShownBesideReplies();
    void rowsTimedAtArrival();
    void rowEndChoice_data();
    void rowEndChoice();
    void fullCaptureKeepsHexRows();
};

namespace {

// Records as the reader hands them over: bytes at a time in milliseconds, cut into records of
// at most four bytes that share it.
struct Timed {
    int ms;
    QByteArray bytes;
};
using Feed = QList<Timed>;

void feedRows(HexRows &rows, const Feed &feed, quint8 separator = 10)
{
    for (const Timed &t : feed)
        for (qsizetype i = 0; i < t.bytes.size(); i += 4) {
            const QByteArray record = t.bytes.mid(i, 4);
            rows.append(reinterpret_cast<const quint8 *>(record.constData()), int(record.size()),
                        qint64(t.ms) * 1000, separator);
        }
}

// Every row's bytes as "01 03 00", oldest first.
QStringList hexRows(const HexRows &rows)
{
    QStringList out;
    for (qint64 r = rows.firstRow(); r < rows.endRow(); ++r)
        out << rows.rowHexBytes(r);
    return out;
}

QList<int> rowTimesMs(const HexRows &rows)
{
    QList<int> out;
    for (qint64 r = rows.firstRow(); r < rows.endRow(); ++r)
        out << int(rows.row(r).timeUs / 1000);
    return out;
}

const QDateTime WallStart(QDate(2026, 12, 14), QTime(13, 5, 9, 250));

// A hex view of its own, shown, its wall clock at WallStart for time 0.
std::unique_ptr<HexView> viewWith(const Feed &feed, QSize size = {900, 300})
{
    auto view = std::make_unique<HexView>();
    view->rows().setClockStart(WallStart, 0);
    feedRows(view->rows(), feed);
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("view not exposed");
    return view;
}

// A row as it is drawn: the time, the time since the row before in ten places, the mark, the
// hex in 48 places, the text.
QString drawn(const char *time, const char *since, const char *hex, const char *text,
              QChar mark = u' ')
{
    return QString::fromLatin1(time) + u' ' + QString::fromLatin1(since).rightJustified(10) + u' ' +
           mark + u' ' + QString::fromLatin1(hex).leftJustified(48) + QStringLiteral("  ") +
           QString::fromLatin1(text);
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A request and its reply, neither holding a line feed, 25 ms apart, and the next request a
// second later.
const Feed Frames = {{0, hex("0103000000")}, {1, hex("02c40b")}, {25, hex("010304002a")},
                     {26, hex("0064")},      {27, hex("fb9c")},  {1000, hex("0103000000")},
                     {1001, hex("02c40b")}};

} // namespace

void HexViewTest::rows_data()
{
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<int>("separator");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("times");

    QTest::newRow("separator in the middle of 16 bytes")
        << Feed{{0, "ABCDEFG\nHIJKLMNOPQRSTUVWXYZ"}} << 10
        << QStringList{"41 42 43 44 45 46 47 0a", "48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56 57",
                       "58 59 5a"}
        << QList<int>{0, 0, 0};
    QTest::newRow("frames without a separator split by pauses")
        << Frames << 10
        << QStringList{"01 03 00 00 00 02 c4 0b", "01 03 04 00 2a 00 64 fb 9c",
                       "01 03 00 00 00 02 c4 0b"}
        << QList<int>{0, 25, 1000};
    QTest::newRow("a 40-byte line")
        << Feed{{0, "12345678 the quick brown fox jumps over\n"}} << 10
        << QStringList{"31 32 33 34 35 36 37 38 20 74 68 65 20 71 75 69",
                       "63 6b 20 62 72 6f 77 6e 20 66 6f 78 20 6a 75 6d", "70 73 20 6f 76 65 72 0a"}
        << QList<int>{0, 0, 0};
    QTest::newRow("a pause of just the gap is no row end, a longer one is")
        << Feed{{0, "ab"}, {20, "cd"}, {41, "ef"}} << 10 << QStringList{"61 62 63 64", "65 66"}
        << QList<int>{0, 41};
    QTest::newRow("separator 0 and a separator as the first byte")
        << Feed{{0, hex("00")}, {0, hex("410042")}} << 0 << QStringList{"00", "41 00", "42"}
        << QList<int>{0, 0, 0};
    QTest::newRow("16 bytes exactly, then the separator alone")
        << Feed{{0, "0123456789abcdef\n"}} << 10
        << QStringList{"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66", "0a"} << QList<int>{0, 0};
}

void HexViewTest::rows()
{
    QFETCH(Feed, feed);
    QFETCH(int, separator);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, times);
    HexRows model;
    feedRows(model, feed, quint8(separator));
    QCOMPARE(hexRows(model), rows);
    QCOMPARE(rowTimesMs(model), times);
}

void HexViewTest::everyByteDrawn()
{
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    HexRows model;
    feedRows(model, {{0, all}});
    QString hexAll;
    QString textAll;
    for (qint64 r = model.firstRow(); r < model.endRow(); ++r) {
        const HexRows::Row row = model.row(r);
        QVERIFY(row.size() >= 1 && row.size() <= 16);
        // A row ends at the separator or at 16 bytes, nowhere else.
        QVERIFY(row.size() == 16 || model.byteAt(row.end - 1) == 10 || r == model.endRow() - 1);
        const QString hexText = model.hexText(row);
        // Two digits a byte, a blank between, two after the eighth.
        for (int k = 0; k < row.size(); ++k)
            QCOMPARE(hexText.mid(HexView::hexOffset(k), 2),
                     QString::asprintf("%02x", model.byteAt(row.begin + k)));
        hexAll += (hexAll.isEmpty() ? "" : " ") + model.rowHexBytes(r);
        textAll += model.asciiText(row);
    }
    QString expectedHex;
    QString expectedText;
    for (int c = 0; c < 256; ++c) {
        expectedHex += QString::asprintf(c ? " %02x" : "%02x", c);
        expectedText += c >= 32 && c < 127 ? QChar(c) : QChar(u'.');
    }
    QCOMPARE(hexAll, expectedHex);
    QCOMPARE(textAll, expectedText);
    QCOMPARE(model.endByte() - model.firstByte(), qint64(256));
}

void HexViewTest::rowInProgressGrows()
{
    HexRows model;
    feedRows(model, {{0, "AB"}});
    QCOMPARE(model.rowCount(), qint64(1));
    QVERIFY(model.row(model.endRow() - 1).open);
    feedRows(model, {{5, "C"}});
    QCOMPARE(hexRows(model), QStringList{"41 42 43"});
    QVERIFY(model.row(model.endRow() - 1).open);
    feedRows(model, {{6, "\n"}});
    QCOMPARE(hexRows(model), QStringList{"41 42 43 0a"});
    QVERIFY(!model.row(model.endRow() - 1).open);
    feedRows(model, {{7, "D"}});
    QCOMPARE(hexRows(model), (QStringList{"41 42 43 0a", "44"}));
    QVERIFY(model.row(model.endRow() - 1).open);

    // The view draws it on top, as it grows.
    auto view = viewWith({{0, "AB"}});
    QCOMPARE(view->topRow(), view->rows().endRow() - 1);
    QVERIFY(view->accessibleText().contains(QStringLiteral("41 42")));
    feedRows(view->rows(), {{1, "CD"}});
    view->rowsChanged();
    QVERIFY(view->accessibleText().startsWith(view->rows().rowText(0)));
    QVERIFY(view->accessibleText().contains(QStringLiteral("41 42 43 44")));
}

void HexViewTest::rowTimes()
{
    HexRows model;
    model.setClockStart(WallStart, 0);
    feedRows(model, Frames);
    // The wall clock of each row's first byte, the time since the row before, the hex, the
    // text; columns aligned.
    QCOMPARE(model.rowText(0), drawn("13:05:09.250", "", "01 03 00 00 00 02 c4 0b", "........"));
    QCOMPARE(model.rowText(1),
             drawn("13:05:09.275", "+0.025", "01 03 04 00 2a 00 64 fb  9c", "....*.d.."));
    QCOMPARE(model.rowText(2),
             drawn("13:05:10.250", "+0.975", "01 03 00 00 00 02 c4 0b", "........"));
    // Past midnight the clock goes round.
    model.setClockStart(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 990)), 0);
    QCOMPARE(model.timeText(model.row(1)), QStringLiteral("00:00:00.015"));
    HexRows::Row late = model.row(2);
    late.sinceUs = 3723456789;
    QCOMPARE(HexRows::sinceText(late), QStringLiteral("+3723.456"));
}

void HexViewTest::sentRowsApart()
{
    HexRows model;
    feedRows(model, {{0, hex("0103")}});
    // What goes out ends the received row in progress and takes rows of its own, marked.
    model.appendSent(hex("0103000000021112131415161718191a1b"), 2000);
    feedRows(model, {{2001, hex("0104")}});
    QCOMPARE(
        hexRows(model),
        (QStringList{"01 03", "01 03 00 00 00 02 11 12 13 14 15 16 17 18 19 1a", "1b", "01 04"}));
    QCOMPARE(model.row(0).sent, false);
    QCOMPARE(model.row(1).sent, true);
    QCOMPARE(model.row(2).sent, true);
    QCOMPARE(model.row(3).sent, false);
    QCOMPARE(model.rowText(1).at(HexView::MarkColumn), QChar(0x2192));
    QCOMPARE(model.rowText(3).at(HexView::MarkColumn), QChar(u' '));
    // A find never joins what was sent to what came back.
    HexFind find;
    find.setNeedle(hex("1b01"), model);
    QCOMPARE(find.count(), 0);
    find.setNeedle(hex("03"), model);
    QCOMPARE(find.count(), 2);
}

void HexViewTest::oldestRowsDropped()
{
    HexRows model;
    model.setLimits(64 * 1024, 100000);
    QByteArray line = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(3) + '\n';
    for (int i = 0; i < 5000; ++i)
        feedRows(model, {{i, line}});
    // Whole rows go, oldest first, and what stays is intact.
    QVERIFY(model.endByte() - model.firstByte() <= 64 * 1024);
    QVERIFY(model.firstRow() > 0);
    QCOMPARE(model.endByte(), qint64(line.size()) * 5000);
    const HexRows::Row last = model.row(model.endRow() - 1);
    QCOMPARE(model.rowHexBytes(model.endRow() - 1),
             QStringLiteral("6f 70 71 72 73 74 75 76 77 78 79 7a 0a"));
    QCOMPARE(last.timeUs, qint64(4999) * 1000);
    QVERIFY(model.row(model.firstRow()).sinceUs >= 0);
    const QByteArray kept = model.bytes(model.firstByte(), model.endByte());
    QVERIFY(line.repeated(5000).endsWith(kept));
    QCOMPARE(model.rowOf(last.begin + 3), model.endRow() - 1);
}

void HexViewTest::hexParsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    QTest::newRow("spaced") << "01 03" << hex("0103") << "";
    QTest::newRow("packed") << "0103" << hex("0103") << "";
    QTest::newRow("commas and 0x") << "0x01,0X03, 0xc5" << hex("0103c5") << "";
    QTest::newRow("upper and lower case") << "Ab cD" << hex("abcd") << "";
    QTest::newRow("odd digit") << "01 3" << QByteArray() << "Odd digit at 4";
    QTest::newRow("odd digit at the end") << "0103c" << QByteArray() << "Odd digit at 5";
    QTest::newRow("not hex") << "01 G3" << QByteArray() << "Not hex: \"G\" at 4";
    QTest::newRow("empty") << "" << QByteArray() << "";
}

void HexViewTest::hexParsed()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QString said;
    const auto parsed = HexFind::parse(text, &said);
    QCOMPARE(parsed.has_value(), fault.isEmpty());
    if (parsed)
        QCOMPARE(*parsed, bytes);
    QCOMPARE(said, fault);
}

void HexViewTest::found_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QList<qint64>>("matches");
    QTest::addColumn<QString>("count");
    // Frames: 8 bytes at 0, 9 at 8, 8 at 17.
    QTest::newRow("across a row break") << "0b 01 03" << QList<qint64>{7} << "1 of 1";
    QTest::newRow("in every frame") << "0103" << QList<qint64>{0, 8, 17} << "1 of 3";
    QTest::newRow("to the last byte") << "c40b" << QList<qint64>{6, 23} << "1 of 2";
    QTest::newRow("none") << "ff" << QList<qint64>{} << "No match";
    QTest::newRow("not hex") << "0x1g" << QList<qint64>{} << "Not hex: \"g\" at 4";
}

void HexViewTest::found()
{
    QFETCH(QString, needle);
    QFETCH(QList<qint64>, matches);
    QFETCH(QString, count);
    auto view = viewWith(Frames);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(view->isFindOpen());
    QTest::keyClicks(view->findBar()->field(), needle);
    QList<qint64> seen;
    for (qsizetype i = 0; i < view->finder().count(); ++i)
        seen << view->finder().at(i);
    QCOMPARE(seen, matches);
    // The newest match is the current one.
    QCOMPARE(view->findBar()->countLabel()->text(), count);
    if (matches.size() > 1) {
        QTest::keyClick(view->findBar()->field(), Qt::Key_Return);
        QCOMPARE(view->findBar()->countLabel()->text(),
                 QStringLiteral("2 of %1").arg(matches.size()));
        QTest::keyClick(view->findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(view->currentMatchNumber(), 1);
    }
    // Bytes that arrive later are found too.
    feedRows(view->rows(), {{3000, hex("0103000000")}, {3001, hex("02c40b")}});
    view->rowsChanged();
    QTRY_COMPARE(view->finder().count(), matches.size() + (matches.isEmpty() ? 0 : 1));
    QTest::keyClick(view->findBar()->field(), Qt::Key_Escape);
    QVERIFY(!view->isFindOpen());
    QCOMPARE(view->finder().count(), 0);
}

void HexViewTest::foundMatchComesIntoView()
{
    // A match far below the rows shown is brought up, and the view holds still there.
    Feed feed;
    for (int i = 0; i < 200; ++i)
        feed << Timed{i * 100, i == 20 ? hex("aa55aa55") : hex("0102")};
    auto view = viewWith(feed, {900, 200});
    QVERIFY(view->isFollowing());
    view->openFind();
    QTest::keyClicks(view->findBar()->field(), QStringLiteral("55aa"));
    QCOMPARE(view->finder().count(), 1);
    QVERIFY(!view->isFollowing());
    const qint64 matchRow = view->rows().rowOf(view->finder().at(0));
    QCOMPARE(matchRow, qint64(20));
    QVERIFY(view->topRow() >= matchRow && view->topRow() - matchRow < view->visibleRows());
    QTest::keyClick(view.get(), Qt::Key_Home);
    QVERIFY(view->isFollowing());
}

void HexViewTest::filterShowsRowsWithAMatch()
{
    auto view = viewWith(Frames);
    view->openFind();
    // The match across the break shows both rows it touches.
    QTest::keyClicks(view->findBar()->field(), QStringLiteral("0b01"));
    QTest::mouseClick(view->findBar()->filterButton(), Qt::LeftButton);
    QVERIFY(view->isFiltered());
    QCOMPARE(view->accessibleText(),
             view->rows().rowText(1) + u'\n' + view->rows().rowText(0) + u'\n');
    // Rows that arrive show only when they hold a match, also one split over two rows.
    feedRows(view->rows(), {{3000, hex("0203")}, {3100, hex("0b")}, {3200, hex("01")}});
    view->rowsChanged();
    QTRY_COMPARE(view->accessibleText().count(u'\n'), 4);
    QVERIFY(view->accessibleText().startsWith(view->rows().rowText(5) + u'\n' +
                                              view->rows().rowText(4) + u'\n'));
    // Copy leaves out the rows the filter hides.
    view->selectAll();
    QCOMPARE(view->selectedHexBytes(),
             QStringLiteral("01 03 00 00 00 02 c4 0b\n01 03 04 00 2a 00 64 fb 9c\n0b\n01"));
    QTest::mouseClick(view->findBar()->filterButton(), Qt::LeftButton);
    QVERIFY(!view->isFiltered());
    QCOMPARE(view->accessibleText().count(u'\n'), 6);
}

void HexViewTest::copied_data()
{
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("caret");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QString>("bytes");
    const QString row0 = drawn("13:05:09.250", "", "01 03 00 00 00 02 c4 0b", "........") + u'\n';
    const QString row1 =
        drawn("13:05:09.275", "+0.025", "01 03 04 00 2a 00 64 fb  9c", "....*.d..") + u'\n';
    QTest::newRow("one row") << qint64(1) << qint64(1) << row1
                             << QStringLiteral("01 03 04 00 2a 00 64 fb 9c");
    QTest::newRow("two rows dragged down, oldest first")
        << qint64(1) << qint64(0) << row0 + row1
        << QStringLiteral("01 03 00 00 00 02 c4 0b\n01 03 04 00 2a 00 64 fb 9c");
    QTest::newRow("two rows dragged up")
        << qint64(0) << qint64(1) << row0 + row1
        << QStringLiteral("01 03 00 00 00 02 c4 0b\n01 03 04 00 2a 00 64 "
                          "fb 9c");
}

void HexViewTest::copied()
{
    QFETCH(qint64, anchor);
    QFETCH(qint64, caret);
    QFETCH(QString, drawn);
    QFETCH(QString, bytes);
    auto view = viewWith(Frames.mid(0, 5));
    view->setFocus();
    // By the mouse: a press on one row, a drag to the other; the newest row is on top.
    const int h = QFontMetrics(view->font()).height();
    auto pointOf = [&](qint64 row) {
        return QPoint(40, view->contentsRect().top() + 1 + int(1 - row) * h + h / 2);
    };
    QTest::mousePress(view.get(), Qt::LeftButton, {}, pointOf(anchor));
    QTest::mouseMove(view.get(), pointOf(caret));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, pointOf(caret));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), drawn);
    view->copyHexBytes();
    QCOMPARE(QGuiApplication::clipboard()->text(), bytes);
    // Rows that arrive later leave the selection as it was.
    feedRows(view->rows(), Frames.mid(5));
    view->rowsChanged();
    QCOMPARE(view->selectedText(), drawn);
}

void HexViewTest::contextMenuCopiesHexBytes()
{
    auto view = viewWith(Frames);
    view->selectAll();
    QStringList seen;
    QGuiApplication::clipboard()->clear();
    // The menu runs its own loop: it is read and used from inside it.
    QTimer::singleShot(100, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            seen << action->text();
        menu->actions().value(1)->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view.get(), &event);
    // The lines' menu with the hex bytes beside Copy; zoom below, as for the lines.
    QCOMPARE(seen, (QStringList{"Copy", "Copy as hex bytes", "Select All", "Find...", "", "Zoom In",
                                "Zoom Out", "Normal Size"}));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("01 03 00 00 00 02 c4 0b\n01 03 04 00 2a 00 64 fb 9c\n"
                            "01 03 00 00 00 02 c4 0b"));
}

void HexViewTest::holdsStillWhileRowsArrive()
{
    Feed feed;
    for (int i = 0; i < 100; ++i)
        feed << Timed{i * 100, QByteArray::number(i) + '\n'};
    auto view = viewWith(feed, {900, 200});
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    QVERIFY(!view->isFollowing());
    const qint64 top = view->topRow();
    QVERIFY(top < 99);
    QTRY_VERIFY(view->scrollBar()->isVisible());
    // Rows that arrive do not move what is shown; the marker counts them.
    feedRows(view->rows(), {{20000, "a\nb\nc\n"}});
    view->rowsChanged();
    QCOMPARE(view->topRow(), top);
    QTRY_VERIFY(view->newRowsMarker()->isVisible());
    QCOMPARE(view->newRowsMarker()->text(), QStringLiteral("3 new rows"));
    // The wheel scrolls on; Home (or the marker) returns to the newest row.
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    QCOMPARE(view->topRow(), top - 3);
    QTest::mouseClick(view->newRowsMarker(), Qt::LeftButton);
    QVERIFY(view->isFollowing());
    QCOMPARE(view->topRow(), view->rows().endRow() - 1);
    QTRY_VERIFY(!view->newRowsMarker()->isVisible());
}

void HexViewTest::coloursAsTheLineView()
{
    // Matches in the line view's yellow and orange; what went out in the palette's link
    // colour, as a sent line is drawn. The link colour is made pure red to be told apart.
    auto view = viewWith(Frames);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Link, QColor(255, 0, 0));
    view->setPalette(palette);
    view->appendSent(hex("414243"), 2000);
    view->openFind();
    QTest::keyClicks(view->findBar()->field(), QStringLiteral("0103"));
    QVERIFY(view->finder().count() >= 2);
    const QImage image = view->grab().toImage();
    int match = 0;
    int current = 0;
    int sent = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            match += c == QColor(255, 226, 80);
            current += c == QColor(255, 150, 50);
            // Red text on white, however it is smoothed: red above green and blue alike.
            sent += c.red() - c.green() > 60 && qAbs(c.green() - c.blue()) < 30;
        }
    QVERIFY(match > 0);
    QVERIFY(current > 0);
    QVERIFY(sent > 0);
}

void HexViewTest::zoomsAsTheLineView()
{
    auto view = viewWith(Frames);
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    const qreal start = view->pointSize();
    QTest::keyClick(view.get(), Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(view->pointSize(), start + 2);
    QCOMPARE(view->font().pointSizeF(), start + 2);
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    QCOMPARE(view->pointSize(), start + 1);
    QVERIFY(view->isFollowing());
    QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->pointSize(), start);
    // The menu lists zoom; Monospace it has no use for.
    QStringList texts;
    for (const QAction *action : view->fontActions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Zoom In", "Zoom Out", "Normal Size"}));
}

void HexViewTest::readByAssistiveTechnology()
{
    auto view = viewWith(Frames);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    // The rows as drawn, newest first.
    const QString all = text->text(0, text->characterCount());
    const QStringList lines = all.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], view->rows().rowText(2));
    QCOMPARE(lines[1], view->rows().rowText(1));
    QCOMPARE(iface->text(QAccessible::Value), all);
    view->setSelection(1, 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(all.mid(start, end - start), lines[1] + QLatin1Char('\n'));
}

void HexViewTest::switchingKeepsCaptureAndText()
{
    PtyWindow fixture;
    fixture.start();
    if (!fixture.isValid())
        QSKIP("no pseudo-terminal");
    Form1 &w = *fixture.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The capture holds exactly what arrived: no stamps, each line ending in its own "\n".
    w.TimeStamp->setChecked(false);
    w.CR->setChecked(false);
    QVERIFY(fixture.openAndReceive(QStringLiteral("115200")));
    QVERIFY(!w.HexBox->isChecked());
    QVERIFY(!w.hexView->isVisible());
    // Rows end at the separator too: a line a row, however fast the lines come.
    w.RowEnd->setCurrentIndex(1);
    QByteArray sent;
    QString lines;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + " \x01\xfe\n";
        sent += line;
        lines.prepend(QString::fromLatin1(line.chopped(1)) + QStringLiteral("\r\n"));
        QVERIFY(fixture.device->write(line));
        // Switched back and forth while lines arrive.
        if (i % 7 == 3)
            w.HexBox->click();
        QTest::qWait(2);
    }
    QTRY_COMPARE(captured().size(), sent.size());
    QCOMPARE(captured(), sent);
    QCOMPARE(w.textBox2->text(), lines);
    // The hex view holds every byte, shown or not, and shows in the text view's place.
    const HexRows &rows = w.hexView->rows();
    QCOMPARE(rows.bytes(rows.firstByte(), rows.endByte()), sent);
    const bool hex = w.HexBox->isChecked();
    QCOMPARE(w.hexView->isVisible(), hex);
    QCOMPARE(w.textBox2->isVisible(), !hex);
    if (!hex)
        w.HexBox->click();
    QCOMPARE(w.hexView->geometry(), w.textBox2->geometry());
    QVERIFY(
        w.hexView->accessibleText().contains(QStringLiteral("6c 69 6e 65 20 33 39 20  01 fe 0a")));
    w.HexBox->click();
    QVERIFY(w.textBox2->isVisible());
    QCOMPARE(captured(), sent);
    QCOMPARE(w.textBox2->text(), lines);
    fixture.stop();
}

void HexViewTest::clearBufferClearsRows()
{
    auto window = makeWindow();
    switchOn(*window);
    window->HexBox->setChecked(true);
    window->RowEnd->setCurrentIndex(1);
    feed(*window, "one\ntwo\n");
    QCOMPARE(window->hexView->rows().rowCount(), qint64(2));
    QVERIFY(window->HexBox->accessibleName() == QStringLiteral("Hex"));
    QVERIFY(!window->HexBox->toolTip().isEmpty());
    QCOMPARE(window->RowGap->currentText(), QStringLiteral("20 ms"));
    QTest::mouseClick(window->Clearing, Qt::LeftButton);
    QCOMPARE(window->hexView->rows().rowCount(), qint64(0));
    QVERIFY(window->textBox2->text().isEmpty());
    // A record refused by the receive switch reaches neither view.
    window->button4_Click();
    feed(*window, "three\n");
    QCOMPARE(window->hexView->rows().rowCount(), qint64(0));
}

void HexViewTest::sentRowsShownBesideReplies()
{
    PtyWindow fixture;
    fixture.start();
    if (!fixture.isValid())
        QSKIP("no pseudo-terminal");
    Form1 &w = *fixture.window;
    QVERIFY(fixture.openAndReceive(QStringLiteral("115200")));
    w.HexBox->setChecked(true);
    w.ShowSent->setChecked(true);
    w.textBox1->setPlainText(QStringLiteral("AT"));
    w.button3_Click();
    QCOMPARE(fixture.device->read(3), QByteArray("AT\n"));
    QVERIFY(fixture.device->write("OK\r\n"));
    const HexRows &rows = w.hexView->rows();
    QTRY_COMPARE(rows.rowCount(), qint64(2));
    // What went out, as a row of its own, marked; the reply below it in time, above it on
    // screen.
    QVERIFY(rows.row(rows.firstRow()).sent);
    QCOMPARE(rows.rowHexBytes(rows.firstRow()), QStringLiteral("41 54"));
    QCOMPARE(rows.rowText(rows.firstRow()).at(HexView::MarkColumn), QChar(0x2192));
    QVERIFY(!rows.row(rows.firstRow() + 1).sent);
    QCOMPARE(rows.rowHexBytes(rows.firstRow() + 1), QStringLiteral("4f 4b 0d 0a"));
    // Never in the capture or the text.
    QTRY_VERIFY(captured().contains("OK\r"));
    QVERIFY(!captured().contains("AT"));
    QVERIFY(!w.textBox2->text().contains(QStringLiteral("AT")));
    fixture.stop();
}

namespace {

// Waits until the window's port has read what was written into its line: the bytes show in the
// line (`slave`, another look at it) and are gone again. They reach the line a little after the
// write; seen not at all for a while, they were read at once. False on a fault or a minute's
// wait.
bool readFromLine(int slave)
{
    QElapsedTimer waited;
    waited.start();
    bool seen = false;
    while (waited.elapsed() < 60000) {
        int waiting = 0;
        if (::ioctl(slave, FIONREAD, &waiting) != 0)
            return false;
        if (waiting > 0)
            seen = true;
        else if (seen || waited.elapsed() >= 50)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

void HexViewTest::rowsTimedAtArrival()
{
    PtyWindow fixture;
    fixture.start();
    if (!fixture.isValid())
        QSKIP("no pseudo-terminal");
    Form1 &w = *fixture.window;
    QVERIFY(fixture.openAndReceive(QStringLiteral("115200")));
    w.HexBox->setChecked(true);
    // Another look at the line the window reads: it tells when the port has taken the bytes.
    const int slave = ::open(QFile::encodeName(fixture.device->slavePath()).constData(),
                             O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(slave >= 0);
    // The window thread is busy (this test holds it) while two frames arrive 100 ms apart: each
    // is read by the port meanwhile and timed there.
    // The second is written 100 ms after the first was read.
    QElapsedTimer apart;
    const QByteArray frames[] = {hex("01030000000ac5cd"), hex("0103140001000200")};
    for (const QByteArray &frame : frames) {
        if (apart.isValid()) {
            while (apart.elapsed() < 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY(fixture.device->write(frame));
        QVERIFY(readFromLine(slave));
        apart.start();
    }
    ::close(slave);
    QCOMPARE(w.hexView->rows().rowCount(), qint64(0));
    const HexRows &rows = w.hexView->rows();
    QTRY_COMPARE_WITH_TIMEOUT(rows.endByte() - rows.firstByte(), qint64(16), 10000);
    QCOMPARE(hexRows(rows), (QStringList{"01 03 00 00 00 0a c5 cd", "01 03 14 00 01 00 02 00"}));
    // At least the frames' distance apart, however late the window took them; a little less
    // for the port thread's own way from its read to its clock.
    const qint64 since = rows.row(rows.firstRow() + 1).sinceUs;
    QVERIFY2(since >= 85000, qPrintable(QString::number(since)));
    fixture.stop();
}

void HexViewTest::rowEndChoice_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("rows");

    // A Modbus request whose register count is 10, the separator's value.
    QTest::newRow("pause or 16 bytes")
        << 0 << "pause or 16 bytes" << QStringList{"01 03 00 00 00 0a c5 cd"};
    QTest::newRow("separator, pause or 16 bytes")
        << 1 << "separator, pause or 16 bytes" << QStringList{"01 03 00 00 00 0a", "c5 cd"};
}

void HexViewTest::rowEndChoice()
{
    QFETCH(int, choice);
    QFETCH(QString, shown);
    QFETCH(QStringList, rows);
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    switchOn(*window);
    QComboBox *box = window->RowEnd;
    // The default keeps a binary frame one row.
    QCOMPARE(box->currentIndex(), 0);
    box->setCurrentIndex(choice);
    QCOMPARE(box->currentText(), shown);
    QVERIFY(!box->accessibleName().isEmpty());
    QVERIFY2(box->toolTip().contains(u"(in force)"), qPrintable(box->toolTip()));
    QVERIFY(box->toolTip().indexOf(u"(in force)") <
            box->toolTip().indexOf(choice == 0 ? u"; or also" : u"; or only"));
    feed(*window, hex("01030000000ac5cd"));
    QCOMPARE(hexRows(window->hexView->rows()), rows);

    // Rows already stored stay as they were cut.
    box->setCurrentIndex(1 - choice);
    QCOMPARE(hexRows(window->hexView->rows()), rows);

    // In the free space of the RECIVE group, left of the receive switch, over nothing; the
    // window keeps its design size.
    const QRect place = box->geometry();
    QCOMPARE(box->parentWidget(), window->groupBox2);
    QVERIFY(window->groupBox2->rect().contains(place));
    QVERIFY(place.right() < window->Recive->geometry().left());
    QCOMPARE(place.top(), window->RowGap->geometry().top());
    for (QWidget *other : window->groupBox2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != box && other->isVisible())
            QVERIFY2(!place.intersects(other->geometry()), other->metaObject()->className());
    }
    QCOMPARE(window->size(), window->minimumSize());
}

void HexViewTest::fullCaptureKeepsHexRows()
{
    auto window = makeWindow();
    switchOn(*window);
    window->TimeStamp->setChecked(false);
    // Lines up to the capture's limit, without a log: the capture is full.
    const QByteArray line = QByteArray(99, 'x') + '\n';
    feed(*window, line.repeated(Form1::FillLimit / line.size() + 1));
    QCOMPARE(Form1::PufferIstVoll, quint8(1));
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));
    const quint32 fill = Form1::StelleInEmpfangsDatenPuffer;
    const QString text = window->textBox2->text().left(1000);
    window->textBox3->clear();
    feed(*window, "after\n");
    // The capture and the line view refuse it and say so; the hex view, which keeps its own
    // bytes, has it.
    QCOMPARE(window->textBox3->text(), QStringLiteral("Buffer is full. Save Buffer"));
    QCOMPARE(Form1::StelleInEmpfangsDatenPuffer, fill);
    QCOMPARE(window->textBox2->text().left(1000), text);
    const HexRows &rows = window->hexView->rows();
    QCOMPARE(rows.bytes(rows.endByte() - 6, rows.endByte()), QByteArray("after\n"));
    // Clear Buffer empties both; the capture takes bytes again.
    QTest::mouseClick(window->Clearing, Qt::LeftButton);
    QCOMPARE(rows.rowCount(), qint64(0));
    feed(*window, "again\n");
    QCOMPARE(captured(), QByteArray("again\r\n"));
    QCOMPARE(hexRows(rows), QStringList{"61 67 61 69 6e 0a"});
}

QTEST_MAIN(HexViewTest)
#include "tst_hexview.moc"
