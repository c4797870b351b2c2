// The receive view's selection and what the reader does to it: keys, mouse, wheel, the menu.
#include "view/ReceiveView.h"

#include "view/ReadingKeys.h"
#include "view/ReceiveViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>

namespace Tervane {

// ---- Selection

void ReceiveView::setSelection(TextPosition anchor, TextPosition caret)
{
    // The anchor stays put and the caret moves, either way round. setSelection() is for places
    // that name lines in the store, since the result is announced and drawn at once.
    m_shown.setSelection(anchor, caret);
    selectionMoved();
}

// Shared last step of setSelection() and selectAll(): by now m_shown holds the new selection, so
// whoever hears of it reads the new state. An empty selection does not hold the view still.
void ReceiveView::selectionMoved()
{
    // What is selected stays where it is while lines arrive.
    if (!m_shown.selection().isEmpty())
        holdStill();
    if (ReceiveViewAccessible::inUse())
        ReceiveViewAccessible::announceSelection(this);
    emit selectionChanged();
    update();
}

void ReceiveView::selectAll()
{
    // False means there are no lines; then nothing changed and nothing is announced.
    if (m_shown.selectAll())
        selectionMoved();
}

void ReceiveView::copy() const
{
    // With nothing selected the clipboard keeps what it has.
    if (m_shown.selection().isEmpty())
        return;
    QApplication::clipboard()->setText(selectedText());
}

// Finds the text under a point by walking the lines as they are drawn, from the top line down to
// older ones, with y as the top edge of the line being tried. The result is invalid when there is
// no line at all, so callers check isValid().
TextPosition ReceiveView::positionAt(QPointF point)
{
    prepareLayout();
    const QRectF area = m_layout.area();
    // A point above or below the area counts as its first or last visible row, which lets a drag
    // go on outside. The bottom edge is outside the area, hence the 1.
    point.setY(qBound(area.top(), point.y(), area.bottom() - 1));
    qint64 serial = topLine();
    qreal y = area.top();
    RowStart start;
    // While following, the line in progress is drawn above the newest line, so the walk starts
    // below its rows. It has no serial and can't hold a selection.
    if (isFollowing()) {
        if (m_shown.hasPending() && !isFiltered())
            y = m_layout.measure(m_shown.pendingView(), m_shown.pendingTextStart(), {}, y,
                                 area.bottom());
    } else if (serial >= 0) {
        if (const qsizetype gap = m_viewport.gapRows(); gap > 0) {
            // The rows kept on top for the line that was in progress (see paintEvent).
            const qreal gapBottom = qMin(area.bottom(), y + qreal(gap) * m_layout.rowHeight());
            const qint64 gapLine = m_viewport.gapLine();
            qsizetype offset = -1;
            if (point.y() < gapBottom && lines().contains(gapLine))
                m_layout.hitTest(m_shown.at(gapLine), m_shown.textStart(gapLine), {}, y, gapBottom,
                                 point, &offset);
            if (offset >= 0)
                return {gapLine, offset};
            y = gapBottom;
        }
        // The top line may be scrolled partly out, so it starts at its first visible row. The
        // lines after it start at their beginning.
        start = m_layout.rowStart(serial, m_shown.at(serial), m_shown.textStart(serial),
                                  m_viewport.topRow());
    }
    qint64 last = -1;
    while (serial >= 0 && y < area.bottom()) {
        const QStringView line = m_shown.at(serial);
        qsizetype offset = -1;
        const qreal next = m_layout.hitTest(line, m_shown.textStart(serial), start, y,
                                            area.bottom(), point, &offset);
        if (offset >= 0)
            return {serial, offset};
        // The point belongs to this line although no text was hit. Above y, as on the line in
        // progress, it is the line's first drawn place; otherwise it is the line's end.
        if (point.y() < next)
            return {serial, point.y() < y ? start.offset : line.size()};
        start = RowStart();
        last = serial;
        y = next;
        serial = m_shown.olderShown(serial);
    }
    // Below the last line: the end of it.
    if (last >= 0)
        return {last, m_shown.at(last).size()};
    return {};
}

// ---- Input

void ReceiveView::keyPressEvent(QKeyEvent *event)
{
    // Keys that ReadingKeys handles end here, so the cases below see just the rest.
    if (ReadingKeys::handle(*this, event, pageRows()))
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    // Newest lines are on top, so Home leads to the newest and End to the oldest. With Shift both
    // leave the switch and reach extendSelection() below it.
    case Qt::Key_Home:
        if (shift)
            break;
        scrollToNewest();
        return;
    case Qt::Key_End:
        if (shift)
            break;
        if (const qint64 oldest = m_shown.oldestShown(); oldest >= 0)
            holdAt(oldest, 0);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Without lines there is nothing to extend: Shift with Up or Down then scrolls, and with
        // Left or Right is ignored.
        if (shift && lines().count() > 0) {
            extendSelection(event->key());
            return;
        }
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            scrollRows(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        break;
    default:
        break;
    }
    if (shift && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        extendSelection(event->key());
        return;
    }
    // Typed text never goes anywhere: the view is read-only.
    event->ignore();
}

void ReceiveView::extendSelection(int key)
{
    if (lines().count() == 0)
        return;
    // The keyboard extends the selection from the caret, which starts at the top line.
    const Selection &selected = m_shown.selection();
    // The caret's line may have been trimmed since it was set, so a valid serial alone is not
    // enough.
    TextPosition caret = selected.caret();
    if (!caret.isValid() || !lines().contains(caret.line))
        caret = {topLine(), 0};
    const TextPosition anchor =
        selected.anchor().isValid() && lines().contains(selected.anchor().line) ? selected.anchor()
                                                                                : caret;
    const TextPosition moved = m_shown.stepped(caret, key);
    setSelection(anchor, moved);
    // Comes last, so the view scrolls to the caret's new place.
    reveal(moved);
}

void ReceiveView::mousePressEvent(QMouseEvent *event)
{
    // What is pressed on stays where it is while lines arrive.
    holdStill();
    // Other buttons leave the selection as it is, so a menu can still act on it.
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const TextPosition at = positionAt(event->position());
    if (!at.isValid())
        return;
    // A third click soon after a double-click selects the whole line.
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()) {
        // Ends the run of clicks: a fourth press is a plain click again. m_selecting stays false
        // here, so a small move before the release does not undo the selected line.
        m_sinceDoubleClick.invalidate();
        setSelection({at.line, 0}, {at.line, m_shown.at(at.line).size()});
        return;
    }
    // Shift keeps the old anchor and moves just the caret. A plain press sets both to one place:
    // an empty selection, but with the anchor that a drag or a later Shift+click starts from.
    const Selection &selected = m_shown.selection();
    if (event->modifiers() & Qt::ShiftModifier && selected.anchor().isValid())
        setSelection(selected.anchor(), at);
    else
        setSelection(at, at);
    m_selecting = true;
}

void ReceiveView::mouseMoveEvent(QMouseEvent *event)
{
    // m_selecting may stay true after the release; the buttons held now decide whether this is
    // still a drag.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragged past the top or the bottom, the view scrolls on, one row per move.
    const QRectF area = linesArea();
    if (event->position().y() < area.top())
        scrollRows(-1);
    else if (event->position().y() > area.bottom())
        scrollRows(1);
    // Looked up after scrolling, so the caret lands on the row that just came into view.
    const TextPosition at = positionAt(event->position());
    // Moves within the same place are dropped, which spares an announcement and a repaint for
    // each.
    if (at.isValid() && !(at == m_shown.selection().caret()))
        setSelection(m_shown.selection().anchor(), at);
}

void ReceiveView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextPosition at = positionAt(event->position());
    if (!at.isValid())
        return;
    m_sinceDoubleClick.start();
    // The drag begun by the first press ends, or the next move would replace the word by a range
    // up to the pointer.
    m_selecting = false;
    const auto [begin, end] = m_shown.wordAt(at);
    setSelection(begin, end);
}

void ReceiveView::wheelEvent(QWheelEvent *event)
{
    ReadingKeys::scrollByWheel(*this, event);
}

} // namespace Tervane
