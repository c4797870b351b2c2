#pragma once

#include "view/HexFind.h"
#include "view/HexRows.h"
#include "view/ReadingView.h"
#include "view/RepaintThrottle.h"
#include "view/Viewport.h"

class QScrollBar;

namespace Tervane {

// The received bytes as hex rows, newest on top: each row's wall clock and the time since the
// row before, up to 16 bytes in hex (a wider gap after the eighth), then the same bytes as text,
// in a monospace font. The row in progress is drawn on top, set apart, as it grows. Only the
// rows that fit are drawn, from the bytes. It is read as the text view is: scrolled back it
// holds still while rows arrive and a marker counts them; whole rows are selected and copied
// oldest first, as drawn or as just their hex bytes; the find field takes hex bytes and finds
// them across row breaks.
class HexView : public ReadingView {
    Q_OBJECT

public:
    explicit HexView(QWidget *parent = nullptr);

    HexRows &rows() { return m_rows; }
    const HexRows &rows() const { return m_rows; }
    // Tells the view that rows were added; only asks for the next coalesced repaint, and costs
    // nothing while the view is hidden.
    void rowsChanged()
    {
        if (!m_repaint.isPending() && isVisible())
            m_repaint.request();
    }
    // Adds bytes that were sent, as rows of their own, marked.
    void appendSent(const QByteArray &bytes, qint64 timeUs);
    void clear();

    // Where the reader is: following the newest row, or held with row `topRow()` on top.
    bool isFollowing() const override { return m_viewport.isFollowing(); }
    qint64 topRow() const;
    qsizetype newRowCount() const;
    // Scrolls by `count` rows, older for positive counts.
    void scrollRows(qsizetype count) override;
    void scrollToRow(qint64 serial);
    void scrollToNewest() override;
    qsizetype visibleRows() const;
    QScrollBar *horizontalBar() const { return m_horizontalBar; }
    QPushButton *newRowsMarker() const { return newMarker(); }

    // Whole rows from `anchor` to `caret` (serials), either way round; -1 for none.
    void setSelection(qint64 anchor, qint64 caret);
    void selectAll() override;
    bool hasSelection() const override;
    std::pair<qint64, qint64> selectedRows() const;
    // The selected rows oldest first, each as drawn and ending in a line break.
    QString selectedText() const;
    // The selected rows' bytes only, "01 03 00 00", a line per row.
    QString selectedHexBytes() const;
    void copy() const override;
    void copyHexBytes() const;
    // The row drawn at `point` (widget coordinates), or -1.
    qint64 rowAt(QPointF point) const;

    // Find: hex bytes, across row breaks.
    void setFindText(const QString &text) override;
    void findOlder() override;
    void findNewer() override;
    // Shows only the rows that hold a match (or part of one), also as they arrive.
    void setFilter(bool on) override;
    bool isFiltered() const;
    const HexFind &finder() const { return m_find; }
    // The current match counted from the newest (1), or 0.
    qsizetype currentMatchNumber() const;
    QString findCountText() const override;

    // The rows as assistive technology reads them, as drawn, newest first; at most
    // `maxRows` of them from the top row shown.
    QString accessibleText(qsizetype maxRows = 1000) const;
    // Where the selected rows are in that text: [start, end), both 0 when none is in it.
    std::pair<int, int> accessibleSelection(qsizetype maxRows = 1000) const;

    // Where each column is drawn, in characters from the row's start.
    static constexpr int SinceColumn = HexRows::TimeChars + 1;
    static constexpr int MarkColumn = SinceColumn + HexRows::SinceChars + 1;
    static constexpr int HexColumn = MarkColumn + 2;
    static constexpr int TextColumn = HexColumn + HexRows::HexChars + 2;
    static constexpr int RowChars = TextColumn + HexRows::RowBytes;
    // Where byte `index` of a row starts in the hex column, in characters.
    static constexpr int hexOffset(int index) { return index * 3 + (index >= 8 ? 1 : 0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    HeldPlace heldPlace() const override;
    void holdAtAbove(qsizetype above) override;
    qsizetype pageRows() const override;
    // Brings find and hold up to rows that arrived or were dropped.
    void catchUp() override;
    void findClosed() override;
    int placeBottom(const QRect &inside, int barWidth) override;
    void addCopyActions(QMenu &menu) override;
    void fontApplied() override;

private:
    QRectF rowsArea() const;
    qreal rowHeight() const;
    qreal charWidth() const;
    // What every row of one paint shares.
    struct RowPaint {
        QRectF area;
        qreal charWidth = 0;
        qreal rowHeight = 0;
        qreal ascent = 0;
        qreal x0 = 0;
        QColor text, dim, highlight, highlightedText, selectedDim, tint, sent, match, currentMatch;
    };
    void paintRow(QPainter &painter, const RowPaint &at, const HexRows::Row &row, qreal y,
                  bool selected, qsizetype firstMatch, qsizetype lastMatch);
    // Rows shown (all, or with the filter those with a match), counted from the oldest.
    qint64 shownCount() const;
    qint64 shownAt(qint64 index) const;
    // The index of the shown row at `serial` or the nearest older one; -1 when none.
    qint64 shownIndex(qint64 serial) const;
    bool isShown(qint64 serial) const;
    qint64 topIndex() const;
    // Holds still with the shown row at `serial` (or the nearest older shown one) on top.
    void holdAt(qint64 serial);
    void holdAtIndex(qint64 index);
    void reveal(qint64 serial);
    void moveToMatch(qsizetype index);

    HexRows m_rows;
    HexFind m_find;
    // The current match by its first byte's offset, -1 for none.
    qint64 m_currentAt = -1;
    qsizetype currentIndex() const;
    bool m_filter = false;
    qint64 m_anchor = -1;
    qint64 m_caret = -1;

    QScrollBar *m_horizontalBar = nullptr;

    // The shown rows as the viewport walks them: a row each.
    class ShownRows final : public ViewportLines {
    public:
        explicit ShownRows(const HexView &view) : m_view(view) {}
        qint64 newestShown() const override;
        qint64 olderShown(qint64 serial) const override;
        qint64 newerShown(qint64 serial) const override;
        qint64 end() const override { return m_view.m_rows.endRow(); }
        qsizetype rowCount(qint64, qsizetype) const override { return 1; }

    private:
        const HexView &m_view;
    };
    ShownRows m_shownRows{*this};
    Viewport m_viewport{m_shownRows};

    RepaintThrottle m_repaint{[this] { refresh(); }};
};

} // namespace Tervane
