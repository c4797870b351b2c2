/*
 * Draws the stored rows newest on top and keeps the reader's place, selection, find and filter in
 * step with a store that grows at one end and drops rows at the other. Rows are addressed two
 * ways: by serial, which stays with a row, and by index among the rows shown, which shifts as rows
 * are dropped or the filter changes. The shown* methods translate between them, and the viewport
 * walks the rows through ShownRows on top of these. Arriving rows only ask for a repaint;
 * catchUp() then brings find, viewport and selection up to date, and has to run before any index
 * is worked out.
 */
#include "view/HexView.h"

#include "view/FindBar.h"
#include "view/HexViewAccessible.h"
#include "view/LineLook.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace Tervane {

HexView::HexView(QWidget *parent)
    : ReadingView({tr("Older rows below; the newest row is at the top"), tr("Go to the newest row"),
                   tr("Rows that arrived while you read; click (or Home) to go to the newest row "
                      "and follow new rows again"),
                   tr("1 new row"), tr("%1 new rows"),
                   tr("Copies the selected rows oldest first, as drawn: time, time since the row "
                      "before, hex and text")},
                  parent)
{
    HexViewAccessible::install();
    // Columns line up only in a font whose characters are all as wide: Monospace has nothing
    // to add.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    offerMonospace(false);

    // A row is wider than the view at the window's design size: the rest is scrolled to.
    m_horizontalBar = new QScrollBar(Qt::Horizontal, this);
    m_horizontalBar->setAccessibleName(tr("Scroll sideways"));
    // The bar never takes the keyboard focus, so keys stay with the view.
    m_horizontalBar->setFocusPolicy(Qt::NoFocus);
    // A child widget without a cursor of its own shows its parent's.
    m_horizontalBar->setCursor(Qt::ArrowCursor);
    m_horizontalBar->hide();
    // The bar's value is kept nowhere else: painting reads it to shift the rows, so a repaint is
    // all a change needs.
    connect(m_horizontalBar, &QScrollBar::valueChanged, this, [this] { update(); });

    m_findBar->filterButton()->setAccessibleName(tr("Show only matching rows"));
    m_findBar->filterButton()->setToolTip(tr("Show only the rows that hold a match, also as they "
                                             "arrive"));
    m_findBar->field()->setPlaceholderText(tr("Find hex bytes"));
    m_findBar->field()->setAccessibleName(tr("Find hex bytes"));
    m_findBar->field()->setToolTip(tr("Hex bytes to find, as \"01 03\" or \"0103\", also across "
                                      "rows (Enter: older match, Shift+Enter: newer, Esc: close)"));
}

void HexView::appendSent(const QByteArray &bytes, qint64 timeUs)
{
    m_rows.appendSent(bytes, timeUs);
    // The bytes are stored even while the view is hidden; only the repaint is skipped then, and
    // showEvent() makes up for it.
    rowsChanged();
}

void HexView::clear()
{
    m_rows.clear();
    // The needle outlives the clear, so the same search goes on with the rows that arrive next.
    // The rows must be emptied before they are passed in here.
    m_find.setNeedle(m_find.needle(), m_rows);
    m_currentAt = -1;
    m_anchor = m_caret = -1;
    m_viewport.follow();
    emit selectionChanged();
    refresh();
}

// ---- Where the reader is

bool HexView::isFiltered() const
{
    // With nothing to find the filter hides nothing: all rows are shown although the button stays
    // on.
    return m_filter && !m_find.needle().isEmpty();
}

qint64 HexView::shownCount() const
{
    return isFiltered() ? qint64(m_find.matchRows().size()) : m_rows.rowCount();
}

// The index runs from 0, the oldest shown row, to shownCount() - 1, the newest. Neither branch
// checks it, so callers have to bound it first.
qint64 HexView::shownAt(qint64 index) const
{
    return isFiltered() ? m_find.matchRows()[size_t(index)] : m_rows.firstRow() + index;
}

qint64 HexView::shownIndex(qint64 serial) const
{
    // A serial past the newest row counts as the newest. One older than the first kept row gives a
    // negative index, which callers must clamp or test.
    if (!isFiltered())
        return qMin(serial, m_rows.endRow() - 1) - m_rows.firstRow();
    const auto &shown = m_find.matchRows();
    // The first shown row past the serial, less one, is the row itself or the nearest older one.
    // With rows 3, 7 and 9 shown, serial 8 finds 9 at index 2 and gives 1, row 7; serial 2 gives
    // -1.
    return qint64(std::upper_bound(shown.begin(), shown.end(), serial) - shown.begin()) - 1;
}

bool HexView::isShown(qint64 serial) const
{
    if (!isFiltered())
        return m_rows.contains(serial);
    const auto &shown = m_find.matchRows();
    return std::binary_search(shown.begin(), shown.end(), serial);
}

qint64 HexView::ShownRows::newestShown() const
{
    const qint64 count = m_view.shownCount();
    return count > 0 ? m_view.shownAt(count - 1) : -1;
}

qint64 HexView::ShownRows::olderShown(qint64 serial) const
{
    qint64 index = m_view.shownIndex(serial);
    // Step back only when the serial itself is shown. With 3, 7 and 9 shown, 7 steps to 3, but
    // from 8 the index already points at 7, the older neighbour.
    if (index >= 0 && m_view.shownAt(index) == serial)
        --index;
    return index >= 0 ? m_view.shownAt(index) : -1;
}

qint64 HexView::ShownRows::newerShown(qint64 serial) const
{
    // A serial dropped long ago may give an index far below -1; raised to -1, the next one is 0,
    // the oldest shown row.
    const qint64 index = qMax(qint64(-1), m_view.shownIndex(serial)) + 1;
    return index < m_view.shownCount() ? m_view.shownAt(index) : -1;
}

qint64 HexView::topIndex() const
{
    const qint64 count = shownCount();
    // With no rows shown this gives -1, which ends the paint loop before it starts and makes
    // topRow() return -1.
    if (isFollowing() || count == 0)
        return count - 1;
    return qBound(qint64(0), shownIndex(m_viewport.topLine()), count - 1);
}

qint64 HexView::topRow() const
{
    const qint64 index = topIndex();
    return index < 0 ? -1 : shownAt(index);
}

qsizetype HexView::newRowCount() const
{
    return m_viewport.newLineCount();
}

qreal HexView::rowHeight() const
{
    return QFontMetricsF(font()).height();
}

qreal HexView::charWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
}

QRectF HexView::rowsArea() const
{
    QRect area = readingArea();
    if (m_horizontalBar->isVisible())
        area.setBottom(m_horizontalBar->geometry().top() - 2);
    return area;
}

qsizetype HexView::visibleRows() const
{
    // Only whole rows count: 410 pixels at 20 a row give 20, though painting also draws the part
    // of a row left at the bottom. At least 1, so paging moves even in a tiny view.
    return qMax(qsizetype(1), qsizetype(rowsArea().height() / rowHeight()));
}

void HexView::holdAt(qint64 serial)
{
    holdAtIndex(shownIndex(serial));
}

void HexView::holdAtIndex(qint64 index)
{
    const qint64 count = shownCount();
    if (count == 0)
        return;
    // At the newest it follows again.
    m_viewport.holdAt(shownAt(qBound(qint64(0), index, count - 1)), 0);
    refresh();
}

qsizetype HexView::pageRows() const
{
    return qMax(qsizetype(1), visibleRows() - 1);
}

void HexView::holdAtAbove(qsizetype above)
{
    // Turns a count of rows above the top one into an index, the reverse of what heldPlace()
    // reports: of 100 shown rows, 0 above is index 99, the newest.
    holdAtIndex(shownCount() - 1 - above);
}

void HexView::scrollRows(qsizetype count)
{
    // Rows may have come or gone since the last paint, so the held row and the matches are brought
    // up to date before the viewport walks from them.
    catchUp();
    m_viewport.scrollRows(count);
    refresh();
}

void HexView::scrollToRow(qint64 serial)
{
    catchUp();
    if (m_rows.contains(serial))
        holdAt(serial);
}

void HexView::scrollToNewest()
{
    m_viewport.follow();
    refresh();
}

void HexView::reveal(qint64 serial)
{
    catchUp();
    const qint64 index = shownIndex(serial);
    const qint64 top = topIndex();
    // Indexes fall going down the view: with index 50 on top and 20 rows visible, 31 to 50 are in
    // sight and nothing moves.
    if (index <= top && index > top - visibleRows())
        return;
    // A few rows of what came after it stay in sight above it.
    holdAtIndex(index + qMin(visibleRows() / 3, qsizetype(3)));
}

void HexView::setFilter(bool on)
{
    if (m_filter == on)
        return;
    // The row on top stays where it is, or the nearest shown one older than it.
    const qint64 top = topRow();
    // Both the top row and whether the view follows are read before the filter switches, since an
    // index means another row afterwards. The matches are then updated before holdAt(), which
    // looks the row up among them.
    const bool following = isFollowing();
    m_filter = on;
    m_find.update(m_rows);
    if (!following && top >= 0)
        holdAt(top);
    {
        // The button only mirrors the state here; with its signals blocked, setting it does not
        // report a click back.
        const QSignalBlocker blocker(m_findBar->filterButton());
        m_findBar->filterButton()->setChecked(on);
    }
    emit findChanged();
    refresh();
}

// ---- Painting

void HexView::catchUp()
{
    if (!m_find.needle().isEmpty()) {
        // The find comes before the viewport, which walks the matching rows while filtered. With
        // matches at 100, 250 and 400, no current match (-1) becomes 400, the newest, and a
        // current one at 60, now dropped, becomes 100, the oldest left.
        m_find.update(m_rows);
        // A current match in dropped bytes is gone; the first match to arrive becomes current.
        if (m_find.count() == 0)
            m_currentAt = -1;
        else if (m_currentAt < m_find.at(0))
            m_currentAt = m_currentAt < 0 ? m_find.at(m_find.count() - 1) : m_find.at(0);
    }
    m_viewport.linesDropped(m_rows.firstRow());
    // The selection shrinks to what is kept: rows 10 to 30 become 20 to 30 once row 20 is the
    // oldest.
    if (m_anchor >= 0 && m_anchor < m_rows.firstRow())
        m_anchor = m_rows.firstRow();
    if (m_caret >= 0 && m_caret < m_rows.firstRow())
        m_caret = m_rows.firstRow();
}

void HexView::paintRow(QPainter &painter, const RowPaint &at, const HexRows::Row &row, qreal y,
                       bool selected, qsizetype firstMatch, qsizetype lastMatch)
{
    const qreal cw = at.charWidth;
    const qreal h = at.rowHeight;
    const qreal base = y + at.ascent;
    const QRectF line(at.area.left(), y, at.area.width(), h);
    QColor text = at.text;
    QColor dim = at.dim;
    if (selected) {
        painter.fillRect(line, at.highlight);
        text = at.highlightedText;
        dim = at.selectedDim;
    } else if (row.open) {
        // The row in progress, set apart on a tint, as the text view's line in progress.
        painter.fillRect(line, at.tint);
    }
    // Matches behind their bytes, in both columns.
    for (qsizetype m = firstMatch; m < lastMatch; ++m) {
        // A match may run over a row break, so each row paints only its own part: three bytes
        // found at offset 15 mark the last byte of row 0 to 16 and the first two of row 16 to 32.
        const qint64 b = qMax(m_find.at(m), row.begin);
        const qint64 e = qMin(m_find.at(m) + m_find.length(), row.end);
        const QColor &mark = m_find.at(m) == m_currentAt ? at.currentMatch : at.match;
        for (qint64 i = b; i < e; ++i) {
            const int k = int(i - row.begin);
            painter.fillRect(QRectF(at.x0 + (HexColumn + hexOffset(k)) * cw, y, 2 * cw, h), mark);
            painter.fillRect(QRectF(at.x0 + (TextColumn + k) * cw, y, cw, h), mark);
        }
    }
    // Few strings a row: text layout costs more than everything else painted. The font's
    // characters are all as wide, so blanks keep the columns aligned within a string.
    painter.setPen(dim);
    painter.drawText(QPointF(at.x0, base),
                     m_rows.timeText(row) + QLatin1Char(' ') +
                         HexRows::sinceText(row).rightJustified(HexRows::SinceChars));
    // Padded to 50 characters, the width from HexColumn (26) to TextColumn (76), so the text
    // appended below lands in its column and both are drawn as one string.
    QString bytes = m_rows.hexText(row).leftJustified(HexRows::HexChars + 2);
    QString dots(row.size(), QLatin1Char(' '));
    bool anyDot = false;
    for (qint64 i = row.begin; i < row.end; ++i) {
        const quint8 c = m_rows.byteAt(i);
        if (c >= 0x20 && c < 0x7f) {
            bytes.append(QLatin1Char(char(c)));
        } else {
            // Printable bytes as themselves, the others as dim dots drawn apart.
            bytes.append(QLatin1Char(' '));
            dots[i - row.begin] = QLatin1Char('.');
            anyDot = true;
        }
    }
    // What went out is coloured apart from what came back, and marked.
    painter.setPen(row.sent && !selected ? at.sent : text);
    if (row.sent)
        painter.drawText(QPointF(at.x0 + MarkColumn * cw, base), QString(HexRows::markOf(row)));
    painter.drawText(QPointF(at.x0 + HexColumn * cw, base), bytes);
    if (anyDot) {
        painter.setPen(dim);
        painter.drawText(QPointF(at.x0 + TextColumn * cw, base), dots);
    }
    if (row.open && !selected) {
        painter.setPen(QPen(dim, 1, Qt::DashLine));
        painter.drawLine(QPointF(line.left(), y + h - 0.5), QPointF(line.right(), y + h - 0.5));
    }
}

void HexView::paintEvent(QPaintEvent *event)
{
    m_repaint.painted();
    catchUp();
    // Showing or moving child widgets within a paint would ask for more painting, so the overlays
    // are synced from the event loop once this paint is done.
    if (!isFollowing() || !m_find.needle().isEmpty())
        QMetaObject::invokeMethod(this, &HexView::syncOverlays, Qt::QueuedConnection);
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    const QRectF area = rowsArea();
    painter.setClipRect(area);
    const QFontMetricsF metrics(font());
    const ReadingColours c = colours();
    RowPaint at;
    at.area = area;
    at.charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    at.rowHeight = metrics.height();
    at.ascent = metrics.ascent();
    at.x0 = area.left() + 2 - m_horizontalBar->value();
    at.text = c.text;
    at.dim = c.dimmed;
    at.highlight = c.selectionBack;
    at.highlightedText = c.selectionText;
    at.selectedDim = LineLooks::dimmedOn(at.highlightedText, at.highlight);
    at.tint = c.pendingTint;
    at.sent = c.sent;
    at.match = c.match;
    at.currentMatch = c.currentMatch;
    const qreal h = at.rowHeight;
    // The first of the pair is the newest selected row and the second the oldest; -1 means no
    // selection, hence the test of selTop below.
    const auto [selTop, selBottom] = selectedRows();
    qreal y = area.top();
    for (qint64 index = topIndex(); index >= 0 && y < area.bottom(); --index, y += h) {
        const qint64 serial = shownAt(index);
        const HexRows::Row row = m_rows.row(serial);
        auto [first, last] = m_find.needle().isEmpty() ? std::pair<qsizetype, qsizetype>(0, 0)
                                                       : m_find.matchesIn(row.begin, row.end);
        paintRow(painter, at, row, y, serial >= selBottom && serial <= selTop && selTop >= 0, first,
                 last);
    }
    // The clip to the rows area would cut off what the frame paints outside it.
    painter.setClipping(false);
    paintFrame(painter);
}

// ---- Overlays

ReadingView::HeldPlace HexView::heldPlace() const
{
    return {qsizetype(shownCount()), qsizetype(shownCount() - 1 - topIndex()), visibleRows(),
            newRowCount()};
}

int HexView::placeBottom(const QRect &inside, int barWidth)
{
    // Sideways scrolling only while a row is wider than the view.
    const int rowWidth = int(RowChars * charWidth()) + 6;
    // The vertical bar takes its width from the rows only while it shows, so its visibility has to
    // be settled before this runs.
    const int across = inside.width() - (m_scrollBar->isVisible() ? barWidth : 0);
    const bool wide = rowWidth > across;
    const int bottom = inside.bottom() + 1 - (wide ? barWidth : 0);
    m_horizontalBar->setVisible(wide);
    if (wide) {
        m_horizontalBar->setGeometry(inside.left(), bottom, across, barWidth);
        // The range is just the part that does not fit: 92 characters of 8 pixels and 6 more make
        // 742, so 700 across leaves 0 to 42.
        m_horizontalBar->setRange(0, rowWidth - across);
        m_horizontalBar->setPageStep(across);
        m_horizontalBar->setSingleStep(int(charWidth() * 3));
    } else {
        // Painting subtracts the value even while the bar is hidden, so a leftover one would keep
        // the rows shifted.
        m_horizontalBar->setValue(0);
    }
    return bottom;
}

void HexView::fontApplied()
{
    placeOverlays();
    refresh();
}

void HexView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Rows that arrived while hidden were not looked at.
    placeOverlays();
    refresh();
}

} // namespace Tervane
