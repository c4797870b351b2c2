// The hex view's selection, copy, find and what the reader does: keys, mouse, wheel, the menu.
#include "view/HexView.h"

#include "view/FindBar.h"
#include "view/HexViewAccessible.h"
#include "view/ReadingKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

namespace Tervane {

// ---- Selection and copy

void HexView::setSelection(qint64 anchor, qint64 caret)
{
    // Rows not held are refused: with row 900 not held, (5, 900) selects row 5 alone, and (-1, 7)
    // clears the selection, since a caret without an anchor means nothing.
    m_anchor = m_rows.contains(anchor) ? anchor : -1;
    m_caret = m_rows.contains(caret) ? caret : m_anchor;
    if (m_anchor < 0)
        m_caret = -1;
    if (HexViewAccessible::inUse())
        HexViewAccessible::announceSelection(this);
    emit selectionChanged();
    update();
}

void HexView::selectAll()
{
    // endRow() is one past the newest row. The caret lands on the oldest row, so Shift+Up
    // afterwards shrinks the selection from the old end.
    if (!m_rows.isEmpty())
        setSelection(m_rows.endRow() - 1, m_rows.firstRow());
}

bool HexView::hasSelection() const
{
    // Asked of the rows each time, since a row selected earlier may no longer be held. Only the
    // anchor counts: once it is gone there is no selection, wherever the caret is.
    return m_anchor >= 0 && m_rows.contains(m_anchor);
}

std::pair<qint64, qint64> HexView::selectedRows() const
{
    if (!hasSelection())
        return {-1, -1};
    // The anchor is held at this point but the caret may not be, so both ends are cut to the rows
    // held. With rows 100 to 199, anchor 150 and caret 90 the result is (150, 100).
    const qint64 first = qMax(m_rows.firstRow(), qMin(m_anchor, m_caret));
    const qint64 last = qMin(m_rows.endRow() - 1, qMax(m_anchor, m_caret));
    // (newest, oldest), as they are drawn from the top.
    return {last, first};
}

QString HexView::selectedText() const
{
    const auto [newest, oldest] = selectedRows();
    QString out;
    // Copied oldest first, the reverse of the order drawn. Without a selection oldest is -1, so r
    // >= 0 ends the loop at once; rows inside the range that are not shown are left out.
    for (qint64 r = oldest; r >= 0 && r <= newest; ++r)
        if (isShown(r))
            out += m_rows.rowText(r) + QLatin1Char('\n');
    return out;
}

QString HexView::selectedHexBytes() const
{
    const auto [newest, oldest] = selectedRows();
    QStringList rows;
    for (qint64 r = oldest; r >= 0 && r <= newest; ++r)
        if (isShown(r))
            rows << m_rows.rowHexBytes(r);
    // Joined, so unlike selectedText() there is no line break after the last row.
    return rows.join(QLatin1Char('\n'));
}

void HexView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void HexView::copyHexBytes() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedHexBytes());
}

qint64 HexView::rowAt(QPointF point) const
{
    if (m_rows.isEmpty())
        return -1;
    const QRectF area = rowsArea();
    // A point above or below the area counts as its first or last row, which lets a drag outside
    // go on selecting.
    const qreal y = qBound(area.top(), point.y(), area.bottom() - 1);
    // Indexes fall going down the view: with top index 40 and rows 16 high, a point 35 below the
    // top gives 40 - 2 = 38. Blank space under the oldest row would go negative, and is held at
    // index 0 below.
    const qint64 index = topIndex() - qint64((y - area.top()) / rowHeight());
    return topIndex() < 0 ? -1 : shownAt(qMax(qint64(0), index));
}

// ---- Find

qsizetype HexView::currentIndex() const
{
    if (m_currentAt < 0 || m_find.count() == 0)
        return -1;
    // Finds the first match not before m_currentAt, which needs the matches in ascending order.
    // The result is -1 when the current match is no longer among them.
    qsizetype lo = 0;
    qsizetype hi = m_find.count();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (m_find.at(mid) < m_currentAt)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_find.count() && m_find.at(lo) == m_currentAt ? lo : -1;
}

qsizetype HexView::currentMatchNumber() const
{
    const qsizetype index = currentIndex();
    // Numbered from the newest: of 5 matches, index 4 is number 1 and index 0 is number 5. 0 means
    // none is current.
    return index < 0 ? 0 : m_find.count() - index;
}

QString HexView::findCountText() const
{
    const QString typed = m_findBar->field()->text();
    QString fault;
    // The fault in what is typed comes before any count, because such text leaves the needle empty
    // and would otherwise show nothing.
    if (!typed.trimmed().isEmpty() && !HexFind::parse(typed, &fault))
        return fault;
    if (m_find.needle().isEmpty())
        return QString();
    if (m_find.count() == 0)
        return tr("No match");
    return QStringLiteral("%1 of %2%3")
        .arg(currentMatchNumber())
        .arg(m_find.count())
        .arg(m_find.isCapped() ? QStringLiteral("+") : QString());
}

void HexView::findClosed()
{
    // With the field's signals blocked, clearing it sets off nothing that is connected to them.
    const QSignalBlocker blocker(m_findBar->field());
    m_findBar->field()->clear();
    m_find.clear();
    m_currentAt = -1;
}

void HexView::setFindText(const QString &text)
{
    if (m_findBar->field()->text() != text) {
        const QSignalBlocker blocker(m_findBar->field());
        m_findBar->field()->setText(text);
    }
    // Text that does not parse becomes an empty needle, so the matches of the previous text do not
    // linger.
    const auto needle = HexFind::parse(text);
    m_find.setNeedle(needle.value_or(QByteArray()), m_rows);
    m_currentAt = -1;
    // Starts at the last match, the newest. With no match moveToMatch() is not reached, so the
    // count text and the signal are also sent below.
    if (m_find.count() > 0)
        moveToMatch(m_find.count() - 1);
    m_findBar->setCountText(findCountText());
    emit findChanged();
    refresh();
}

void HexView::moveToMatch(qsizetype index)
{
    if (index < 0 || index >= m_find.count())
        return;
    // Kept as a place in the data rather than an index; currentIndex() looks the index up again
    // whenever it is needed.
    m_currentAt = m_find.at(index);
    reveal(m_rows.rowOf(m_currentAt));
    m_findBar->setCountText(findCountText());
    emit findChanged();
    update();
}

void HexView::findOlder()
{
    catchUp();
    if (m_find.count() == 0)
        return;
    const qsizetype index = currentIndex();
    // Covers both no current match (-1) and the oldest (0) by going to the newest: of 5 matches, 0
    // and -1 lead to 4, and 3 leads to 2.
    moveToMatch(index <= 0 ? m_find.count() - 1 : index - 1);
}

void HexView::findNewer()
{
    catchUp();
    if (m_find.count() == 0)
        return;
    const qsizetype index = currentIndex();
    // With no current match or at the newest it goes to the oldest, index 0.
    moveToMatch(index < 0 || index >= m_find.count() - 1 ? 0 : index + 1);
}

// ---- As assistive technology reads it

QString HexView::accessibleText(qsizetype maxRows) const
{
    QString out;
    qsizetype n = 0;
    for (qint64 i = topIndex(); i >= 0 && n < maxRows; --i, ++n)
        out += m_rows.rowText(shownAt(i)) + QLatin1Char('\n');
    return out;
}

std::pair<int, int> HexView::accessibleSelection(qsizetype maxRows) const
{
    const auto [newest, oldest] = selectedRows();
    if (newest < 0)
        return {0, 0};
    int start = -1;
    int at = 0;
    qsizetype n = 0;
    // Walks the same rows as accessibleText() and counts one more per row for its line break, or
    // the offsets would not fit that text. With rows of 10 characters and the third and fourth
    // selected, the range is 22 to 44.
    for (qint64 i = topIndex(); i >= 0 && n < maxRows; --i, ++n) {
        const qint64 r = shownAt(i);
        if (r < oldest)
            break;
        if (r <= newest && start < 0)
            start = at;
        at += int(m_rows.rowText(r).size()) + 1;
    }
    // start is still -1 when the selection lies wholly above the top row or beyond maxRows.
    return start < 0 ? std::pair<int, int>(0, 0) : std::pair<int, int>(start, at);
}

// ---- Input

void HexView::keyPressEvent(QKeyEvent *event)
{
    if (ReadingKeys::handle(*this, event, qMax(qsizetype(1), visibleRows() - 1)))
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        scrollToNewest();
        return;
    case Qt::Key_End:
        // Puts the oldest row on the last visible line: with 10 rows visible the top index becomes
        // 9. When fewer rows are shown than fit, the newest is on top.
        holdAtIndex(qMin(shownCount() - 1, qint64(visibleRows()) - 1));
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // A higher index is a newer row and is drawn higher up, so Down is -1 here, while
        // scrollRows() takes the opposite sign.
        const qint64 step = event->key() == Qt::Key_Down ? -1 : 1;
        if (shift && shownCount() > 0) {
            // The keyboard extends the selection by rows from the caret.
            const qint64 caret = hasSelection() ? m_caret : topRow();
            const qint64 anchor = hasSelection() ? m_anchor : caret;
            // Steps by shown index rather than row number, so rows not shown are passed over, and
            // stops at the newest and oldest shown.
            const qint64 index = qBound(qint64(0), shownIndex(caret) + step, shownCount() - 1);
            const qint64 moved = shownAt(index);
            setSelection(anchor, moved);
            reveal(moved);
            return;
        }
        scrollRows(-step);
        return;
    }
    default:
        break;
    }
    event->ignore();
}

void HexView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const qint64 at = rowAt(event->position());
    if (at < 0)
        return;
    if (event->modifiers() & Qt::ShiftModifier && hasSelection())
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
    m_selecting = true;
}

void HexView::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is checked too, so a move with the button up never extends the selection.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QRectF area = rowsArea();
    if (event->position().y() < area.top())
        scrollRows(-1);
    else if (event->position().y() > area.bottom())
        scrollRows(1);
    // Looked up after the scroll, so the row is the one now at the edge. An unchanged row is
    // skipped to spare an announcement and a repaint.
    const qint64 at = rowAt(event->position());
    if (at >= 0 && at != m_caret)
        setSelection(m_anchor, at);
}

void HexView::wheelEvent(QWheelEvent *event)
{
    // 120 is one notch of a usual wheel. Division drops smaller sideways movements to 0, and those
    // events go on to the vertical scrolling.
    const int across = event->angleDelta().x() / 120;
    if (across != 0 && m_horizontalBar->isVisible()) {
        m_horizontalBar->setValue(m_horizontalBar->value() -
                                  across * m_horizontalBar->singleStep());
        event->accept();
        return;
    }
    ReadingKeys::scrollByWheel(*this, event);
}

void HexView::addCopyActions(QMenu &menu)
{
    QAction *hexAction = menu.addAction(tr("Copy as hex bytes"), this, &HexView::copyHexBytes);
    hexAction->setEnabled(hasSelection());
    hexAction->setToolTip(tr("Copies just the selected rows' bytes, as \"01 03 00 00\""));
}

} // namespace Tervane
