#pragma once

#include "view/LineLook.h"
#include "view/ReadingView.h"
#include "view/RepaintThrottle.h"
#include "view/TerminalFeed.h"
#include "view/TerminalFind.h"
#include "view/TerminalScreen.h"
#include "view/TerminalSelection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRawFont>
#include <array>

namespace Tervane {

// What arrives shown as a terminal shows it: the device's screen (TerminalScreen, a VT220/xterm
// emulator) at the bottom of the view, top to bottom, with its cursor; the scrollback above it.
// The grid follows the view's size in the system's fixed-width font. It is read as the other
// views are: scrolled back it holds still while rows arrive and a marker counts them; cells are
// selected and copied as text, found in scrollback and screen. Keys whose bytes depend on the
// device's modes go out as the emulator encodes them, a paste bracketed when the device asks.
//
// Bytes wait in a bounded buffer until they are fed, on a thread of the feed's own (so a flood
// costs the window thread little more than the other views do), soon after they arrive while
// the view is shown, or when it is shown next; what the emulator answers goes out through
// `answered`, from the event loop, never from inside a feed.
class TerminalView : public ReadingView {
    Q_OBJECT

public:
    // Bytes kept while the view is hidden: past PendingLimit, only the newest PendingKept stay,
    // and the screen is built anew from them.
    static constexpr qsizetype PendingLimit = TerminalFeed::Limit;
    static constexpr qsizetype PendingKept = TerminalFeed::Kept;

    explicit TerminalView(QWidget *parent = nullptr);

    TerminalScreen &screen() { return m_screen; }
    const TerminalScreen &screen() const { return m_screen; }
    // Bytes from the device, in order. Cheap: they are fed soon after, while the view shows.
    void receive(const quint8 *bytes, int count)
    {
        m_feed.append(reinterpret_cast<const char *>(bytes), count);
    }
    // Clear Buffer: screen, scrollback and what waits go; the cursor goes home.
    void clear();
    // Feeds what waits now and returns when it is on the screen (a view that shows feeds by
    // itself, soon after the bytes arrive).
    void feedPending();
    qsizetype pendingBytes() const { return m_feed.pendingBytes(); }

    // Where the reader is: following the screen, or held with row `topRow()` on top.
    bool isFollowing() const override { return !m_held; }
    qint64 topRow() const;
    qsizetype newRowCount() const;
    void scrollToNewest() override;
    void scrollRows(qsizetype rows) override;
    // The grid the view's size makes in its font.
    QSize gridSize() const;
    QSizeF cellSize() const { return {m_cellWidth, m_cellHeight}; }
    // Where the cell at `column` of row `serial` is drawn now, widget coordinates.
    QRectF cellRect(qint64 serial, int column) const;

    void setSelection(CellPlace anchor, CellPlace caret);
    const TerminalSelection &selection() const { return m_selection; }
    void selectAll() override;
    bool hasSelection() const override { return !m_selection.isEmpty(); }
    QString selectedText() const
    {
        const TerminalScreen::Lock lock(m_screen);
        return m_selection.text(m_screen);
    }
    void copy() const override;
    // The place between cells nearest to `point` (widget coordinates).
    CellPlace placeAt(QPointF point) const;

    void setFindText(const QString &text) override;
    void findOlder() override;
    void findNewer() override;
    // Showing only matching rows makes no sense for a screen: the view ignores it, and offers
    // no button for it.
    void setFilter(bool) override {}
    QString findCountText() const override;
    const TerminalFind &finder() const { return m_find; }
    // The current match counted from the newest (1), or 0.
    qsizetype currentMatchNumber() const;

    // Scrollback and screen as assistive technology reads them: rows of text, top to bottom,
    // a line break after each.
    QString accessibleText() const;
    // Where the selection is in that text: [start, end), both 0 when nothing is selected.
    std::pair<int, int> accessibleSelection() const;

    bool newestAtBottom() const override { return true; }
    QByteArray keyBytes(int key, Qt::KeyboardModifiers modifiers) override;
    QByteArray enterBytes(const QByteArray &) const override { return QByteArrayLiteral("\r"); }
    QByteArray pasteBytes(const QString &text) override { return m_screen.pasteBytes(text); }

signals:
    // What the emulator answered the device, in order; sent from the event loop.
    void answered(const QByteArray &bytes);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    HeldPlace heldPlace() const override;
    void holdAtAbove(qsizetype above) override;
    qsizetype pageRows() const override;
    void catchUp() override;
    void findClosed() override;
    QRect currentMatchRow() override;
    void addCopyActions(QMenu &menu) override;
    void fontApplied() override;

private:
    // Where the grid's rows are drawn: bottom-aligned in the view, left of the scroll bar's
    // place (kept free, so holding back does not change the grid).
    QRectF gridArea() const;
    qreal rowY(qint64 serial) const;
    void measureFont();
    void fitGrid();
    void holdAt(qint64 top);
    // Rows of the grid the open find field covers at the top, and the highest the view goes:
    // the oldest row just below the field.
    qint64 rowsUnderFind() const;
    qint64 oldestTop() const { return m_screen.firstRow() - rowsUnderFind(); }
    void screenChanged();
    // Takes what the screen and the feed have to tell: true when the screen changed (find and
    // assistive technology are told).
    bool lookAtScreen();
    // Brings the view up to date with the screen, reading it under one hold of its lock.
    void refreshFromScreen();
    void onFed();
    void moveToMatch(qsizetype index);
    void reveal(qint64 row);
    qsizetype currentIndex() const;

    // Painting (TerminalViewPaint.cpp).
    struct Paint;
    void paintRow(QPainter &painter, Paint &p, qint64 serial, qreal y,
                  const std::vector<TerminalScreen::Cell> &cells);
    const QRawFont &rawFont(int attrs);
    quint32 glyphFor(const QRawFont &font, char32_t ch, int face);

    TerminalScreen m_screen;
    // After the screen: it stops feeding before the screen goes.
    TerminalFeed m_feed{m_screen};

    // Held back: the row on top, which may lie above the oldest while the find field covers
    // the top rows.
    bool m_held = false;
    qint64 m_heldTop = 0;
    qint64 m_heldEnd = 0;

    TerminalSelection m_selection;
    QElapsedTimer m_sinceDoubleClick;

    TerminalFind m_find;
    bool m_findStale = false;
    // The current match, kept by where it is while matches come and go.
    TerminalFind::Match m_current{-1, 0, 0};

    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    // Whether the font draws every character of a run a cell wide, as a grid needs.
    bool m_runsFit = true;
    // Raw fonts by face (bold, italic) and their glyphs, cached while the font stays.
    std::array<QRawFont, 4> m_rawFonts;
    std::array<bool, 4> m_rawMade{};
    std::array<QHash<char32_t, quint32>, 4> m_glyphs;
    LineLooks m_looks;
    // The rows a paint draws, read from the screen at once and drawn after.
    std::vector<std::vector<TerminalScreen::Cell>> m_paintRows;

    // A refresh reads the screen many times: under one hold of its lock, it waits for the
    // feed's slice once, not at every read.
    RepaintThrottle m_repaint{[this] { refreshFromScreen(); }};
    // The feed told of a change while a refresh was due; the paint looks whether more came.
    bool m_lookAfterPaint = false;
};

} // namespace Tervane
