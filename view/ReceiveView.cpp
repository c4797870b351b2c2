/*
 * Draws the lines newest first with the line in progress on top, and keeps the reader's place
 * while lines arrive. Lines go into m_shown, and their arrival asks m_repaint for a repaint;
 * moving the place in m_viewport calls refresh() at once. A paint starts at the viewport's top row
 * and walks to older lines until the area is full. The marker, scroll bar and match count lag
 * behind: m_overlaysStale records that, and the next paint queues syncOverlays(). Rows can be
 * measured only after prepareLayout() has matched glyphs and layout to the widget.
 */
#include "view/ReceiveView.h"

#include "view/DrawnText.h"
#include "view/FindBar.h"
#include "view/ReceiveViewAccessible.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace Tervane {

ReceiveView::ReceiveView(QWidget *parent)
    : ReadingView({tr("Older lines below; the newest line is at the top"),
                   tr("Go to the newest line"),
                   tr("Lines that arrived while you read; click (or Home) to go to the newest "
                      "line and follow new lines again"),
                   tr("1 new line"), tr("%1 new lines"),
                   tr("Copies the selected lines in the order they arrived, oldest first, as the "
                      "saved capture reads; each as drawn: stamps kept, UTF-8 decoded, colour "
                      "sequences left out")},
                  parent)
{
    ReceiveViewAccessible::install();
    m_glyphs.setFont(font());
}

// ---- The lines

void ReceiveView::prependLine(const QString &line, qsizetype start)
{
    // Taken before append(), which can make a match current; comparing before and after tells
    // whether this line brought the first one.
    const bool matched = m_shown.current() >= 0;
    m_shown.append(line, start);
    // The first match to arrive while the find field is open holds the view on it.
    if (!matched && m_shown.current() >= 0 && isFollowing() && m_findBar->isVisible()) {
        // With 0 gap rows, paintEvent() keeps no rows free above the held line.
        m_viewport.hold(0);
        m_overlaysStale = true;
    }
    // The match count, the marker and the scroll bar follow, after the next paint.
    if (!m_shown.finder().needle().isEmpty() || !isFollowing())
        m_overlaysStale = true;
    // Comes after the append because announceTopLine() reads the newest stored line.
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceTopLine(this);
    m_repaint.request();
}

void ReceiveView::appendSent(const QByteArray &bytes)
{
    m_shown.appendSent(ShownLines::sentLine(bytes));
    if (!m_shown.finder().needle().isEmpty() || !isFollowing())
        m_overlaysStale = true;
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceTopLine(this);
    m_repaint.request();
}

void ReceiveView::clear()
{
    m_shown.clear();
    m_layout.clear();
    // A held view would keep the serial of a line that is gone, so it goes back to following.
    m_viewport.follow();
    emit selectionChanged();
    refresh();
}

void ReceiveView::trimOldest(qsizetype maxChars)
{
    if (m_shown.trimOldest(maxChars) == 0)
        return;
    const qint64 first = lines().first();
    const bool moved = !isFollowing() && topLine() < first;
    m_viewport.linesDropped(first);
    if (moved)
        refresh();
    m_overlaysStale = true;
    m_repaint.request();
}

QString ReceiveView::accessibleLine(QStringView line)
{
    return DrawnText::of(line);
}

QChar ReceiveView::accessibleChar(QChar ch)
{
    return DrawnText::readableChar(ch);
}

ReceiveView::Glyph ReceiveView::glyphFor(QStringView line, const LineParser::Piece &piece)
{
    // A caller can ask between a font change and the next paint, so the glyphs are brought up to
    // date first.
    prepareLayout();
    return m_glyphs.glyphFor(line, piece);
}

bool ReceiveView::canDraw(char32_t codePoint)
{
    prepareLayout();
    return m_glyphs.canDraw(codePoint);
}

ReceiveView::Look ReceiveView::lookFor(const TextStyle &style) const
{
    return m_looks.lookFor(style, textColor(), palette().color(backgroundRole()));
}

// ---- Painting

void ReceiveView::prepareLayout()
{
    // This runs at every paint and scroll, so the glyphs are given the font only when it differs.
    if (m_glyphs.baseFont() != font())
        m_glyphs.setFont(font());
    m_layout.setArea(linesArea());
}

void ReceiveView::changeEvent(QEvent *event)
{
    // Covers zoom and fonts set from outside alike; only applyViewFont() goes on to fontApplied().
    if (event->type() == QEvent::FontChange)
        m_glyphs.setFont(font());
    ReadingView::changeEvent(event);
}

void ReceiveView::fontApplied()
{
    prepareLayout();
    refresh();
}

LineMarks ReceiveView::marksFor(qint64 serial, qsizetype length) const
{
    LineMarks marks;
    marks.selection = m_shown.selection().rangeIn(serial, length);
    const Finder &finder = m_shown.finder();
    if (!finder.needle().isEmpty()) {
        // The range is half open and counts matches over all lines, while marks.current counts
        // within this line. With matches 5 to 7 here and match 6 current, one match is already in
        // the list when 6 is reached, so marks.current becomes 1.
        const auto [first, last] = finder.matchesIn(serial);
        for (qsizetype i = first; i < last; ++i) {
            if (i == m_shown.current())
                marks.current = qsizetype(marks.matches.size());
            marks.matches.emplace_back(finder.at(i).begin, finder.at(i).end);
        }
    }
    return marks;
}

LineColours ReceiveView::lineColours() const
{
    const ReadingColours c = colours();
    return {c.text, c.base, c.selectionBack, c.selectionText};
}

void ReceiveView::paintEvent(QPaintEvent *event)
{
    m_repaint.painted();
    // The marker, the scroll bar and the match count follow arriving lines, but not from
    // inside a paint.
    if (m_overlaysStale)
        QMetaObject::invokeMethod(this, &ReceiveView::syncOverlays, Qt::QueuedConnection);
    QFrame::paintEvent(event);
    prepareLayout();
    QPainter painter(this);
    const LineColours colours = lineColours();
    const QRectF area = m_layout.area();
    painter.setClipRect(area);
    qreal y = area.top();
    qint64 serial = topLine();
    RowStart start;
    // The caret's place: the end of the line in progress, or the start of the top row.
    qreal caretX = area.left();
    // Held, there is no place for the caret: -1 lies above the area, and paintCaret() skips it.
    qreal caretTop = isFollowing() ? y : -1;
    if (isFollowing()) {
        if (m_shown.hasPending() && !isFiltered()) {
            // y comes back as the bottom of the pending line, so its last row starts one row
            // height higher. With the area's top at 4, rows of 16 and two pending rows, y is 36
            // and the caret's top 20.
            y = paintPending(painter, colours, y, area.bottom());
            caretX = m_layout.lastRowEnd();
            caretTop = y - m_layout.rowHeight();
        }
    } else if (serial >= 0) {
        if (const qsizetype gap = m_viewport.gapRows(); gap > 0) {
            // Held while a line was in progress: its rows stay on top, now of the line it
            // became, so nothing below moves.
            const qreal gapBottom = qMin(area.bottom(), y + qreal(gap) * m_layout.rowHeight());
            const qint64 gapLine = m_viewport.gapLine();
            // Once the line in progress has ended it is stored and painted from there; until then
            // the pending text itself fills the gap.
            if (lines().contains(gapLine)) {
                const QStringView line = m_shown.at(gapLine);
                m_layout.paint(painter, colours, line, m_shown.textStart(gapLine), {}, y, gapBottom,
                               marksFor(gapLine, line.size()));
            } else if (m_shown.hasPending()) {
                paintPending(painter, colours, y, gapBottom);
            }
            // Goes on below the whole gap even if fewer rows were painted in it, which keeps the
            // held rows in place.
            y = gapBottom;
        }
        // Laid out from the top row on: the rows above it cost nothing.
        start = m_layout.rowStart(serial, m_shown.at(serial), m_shown.textStart(serial),
                                  m_viewport.topRow());
    }
    LineColours sentColours = colours;
    sentColours.text = sentColor();
    while (serial >= 0 && y < area.bottom()) {
        const QStringView line = m_shown.at(serial);
        const qsizetype textStart = m_shown.textStart(serial);
        // A sent line: in its own colour on its own tint.
        const bool sent = lines().isSent(serial);
        // The tint has to be painted before the text, so the line's height is measured first, from
        // the same start row that paint() uses.
        if (sent)
            painter.fillRect(QRectF(area.left() - 2, y, area.width() + 4,
                                    m_layout.measure(line, textStart, start, y, area.bottom()) - y),
                             sentBackground());
        y = m_layout.paint(painter, sent ? sentColours : colours, line, textStart, start, y,
                           area.bottom(), marksFor(serial, line.size()));
        // Only the top line can begin partway; the older ones start at their first row.
        start = RowStart();
        // A negative serial means no older line is shown and ends the loop.
        serial = m_shown.olderShown(serial);
    }
    painter.setClipping(false);
    if (paintFrame(painter) && consoleMode())
        paintCaret(painter, caretX, caretTop);
}

qreal ReceiveView::paintPending(QPainter &painter, const LineColours &colours, qreal y,
                                qreal bottom)
{
    // The line in progress, on top, set apart: on a tint, dimmed, underlined by a dashed rule,
    // so it reads as not ended yet.
    const QRectF area = m_layout.area();
    const QStringView pending = m_shown.pendingView();
    LineMarks marks;
    marks.pending = true;
    const qreal top = y;
    const qsizetype textStart = m_shown.pendingTextStart();
    // Measured ahead of painting because the tint goes under the text and needs its height.
    y = m_layout.measure(pending, textStart, {}, y, bottom);
    painter.fillRect(QRectF(area.left() - 2, top, area.width() + 4, y - top),
                     ReadingView::colours().pendingTint);
    m_layout.paint(painter, colours, pending, textStart, {}, top, bottom, marks);
    painter.setPen(QPen(dimmedColor(), 1, Qt::DashLine));
    // Half a pixel up, the one-pixel pen fills the last pixel row of the block: with y at 36 it
    // covers 35 to 36.
    painter.drawLine(QPointF(area.left(), y - 0.5), QPointF(area.right(), y - 0.5));
    return y;
}

void ReceiveView::paintCaret(QPainter &painter, qreal caretX, qreal caretTop)
{
    // Nothing is echoed here: the device's echo of the next key appears where the bar is.
    const QRectF area = m_layout.area();
    if (caretTop < area.top() || caretTop >= area.bottom())
        return;
    // The clip is off by now, so the bar is kept inside by hand. If the area ends at 204 and the
    // text does too, the two-pixel bar starts at 202.
    const qreal x = qBound(area.left() - 1, caretX, area.right() - 2);
    painter.fillRect(QRectF(x, caretTop, 2, qMin(m_layout.rowHeight(), area.bottom() - caretTop)),
                     textColor());
}

// ---- Where the reader is

qsizetype ReceiveView::visibleRows() const
{
    // Whole rows only: 100 pixels hold 6 rows of 16. At least 1, so that a tiny view still has a
    // row to work with. Uses the area from the last prepareLayout().
    return qMax(qsizetype(1), qsizetype(m_layout.area().height() / m_layout.rowHeight()));
}

qsizetype ReceiveView::pendingRows(qsizetype limit)
{
    if (!isFollowing() || !m_shown.hasPending() || isFiltered())
        return 0;
    // Measured from 0, so the end is the height itself. Rounding, not truncating, keeps three rows
    // of a fractional height from counting as two when the division falls just short of 3.
    const qreal end = m_layout.measure(m_shown.pendingView(), m_shown.pendingTextStart(), {}, 0,
                                       m_layout.rowHeight() * qreal(limit));
    return qsizetype(qRound(end / m_layout.rowHeight()));
}

void ReceiveView::holdStill()
{
    if (!isFollowing())
        return;
    prepareLayout();
    // The rows are counted while the view still follows; once held, pendingRows() returns 0 and
    // the lines below would jump up.
    m_viewport.hold(pendingRows(visibleRows()));
    refresh();
}

void ReceiveView::holdAt(qint64 serial, qsizetype row)
{
    m_viewport.holdAt(serial, row);
    refresh();
}

void ReceiveView::scrollToLine(qint64 serial)
{
    if (!lines().contains(serial))
        return;
    holdAt(serial, 0);
}

void ReceiveView::scrollToNewest()
{
    m_viewport.follow();
    refresh();
}

void ReceiveView::scrollRows(qsizetype rows)
{
    // The viewport counts rows through m_lineRows, which asks the layout, so the width must be
    // current before it scrolls.
    prepareLayout();
    m_viewport.scrollRows(rows);
    refresh();
}

void ReceiveView::reveal(TextPosition position)
{
    // The position may be in a line that trimOldest() has dropped since.
    if (!position.isValid() || !lines().contains(position.line))
        return;
    const QStringView line = m_shown.at(position.line);
    // Held, the scroll bar narrows the lines and rows move: a second look finds the row again
    // at that width.
    for (int look = 0; look < 2; ++look) {
        prepareLayout();
        const qsizetype row =
            m_layout.rowOf(position.line, line, m_shown.textStart(position.line), position.offset);
        const qsizetype rows = visibleRows();
        // A row already visible moves nothing, and a following view goes on following. Otherwise,
        // with 24 rows visible, row 10 is shown by holding the line at its row 0, and row 40 by
        // holding it at row 37.
        if (m_viewport.shows(position.line, row, rows, pendingRows(rows)))
            return;
        // The line's start when the row shows with it, else the row with a few above it.
        holdAt(position.line, row < rows ? 0 : row - qMin(rows / 3, qsizetype(3)));
    }
}

// ---- Overlays

QRectF ReceiveView::linesArea() const
{
    return readingArea();
}

qsizetype ReceiveView::pageRows() const
{
    // A page keeps a row of context.
    return qMax(1, int(linesArea().height() / fontMetrics().height()) - 1);
}

ReadingView::HeldPlace ReceiveView::heldPlace() const
{
    return {m_shown.shownCount(), m_shown.shownAbove(topLine()),
            int(linesArea().height() / fontMetrics().height()), newLineCount()};
}

void ReceiveView::holdAtAbove(qsizetype above)
{
    // The way back from heldPlace(): a count of shown lines above turns into the line that has
    // that many, held at its first row.
    holdAt(m_shown.shownWithAbove(above), 0);
}

QRect ReceiveView::currentMatchRow()
{
    const qsizetype current = m_shown.current();
    if (current < 0 || current >= m_shown.finder().count())
        return {};
    const Finder::Match &match = m_shown.finder().at(current);
    if (!lines().contains(match.line))
        return {};
    prepareLayout();
    const qsizetype row = m_layout.rowOf(match.line, m_shown.at(match.line),
                                         m_shown.textStart(match.line), match.begin);
    const qsizetype rows = visibleRows();
    // Takes in the pending rows, which push the lines down while the view follows; negative when
    // the row is off screen.
    const qsizetype onScreen = m_viewport.screenRow(match.line, row, rows, pendingRows(rows));
    if (onScreen < 0)
        return {};
    const QRectF area = m_layout.area();
    // Rounded outwards, so a row from 16.5 to 33 gives 16 to 33 and no part of it is cut off.
    return QRectF(area.left(), area.top() + qreal(onScreen) * m_layout.rowHeight(), area.width(),
                  m_layout.rowHeight())
        .toAlignedRect();
}

} // namespace Tervane
