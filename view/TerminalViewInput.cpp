// The terminal view's selection, copy, find and what the reader does: keys, mouse, wheel, menu.
#include "view/TerminalView.h"

#include "view/ConsoleKeys.h"
#include "view/FindBar.h"
#include "view/ReadingKeys.h"
#include "view/TerminalViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace Tervane {

// ---- Selection and copy

void TerminalView::setSelection(CellPlace anchor, CellPlace caret)
{
    m_selection.set(anchor, caret);
    if (TerminalViewAccessible::inUse())
        TerminalViewAccessible::announceSelection(this);
    emit selectionChanged();
    update();
}

void TerminalView::selectAll()
{
    setSelection({m_screen.firstRow(), 0}, {m_screen.endRow() - 1, m_screen.columns()});
}

void TerminalView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

CellPlace TerminalView::placeAt(QPointF point) const
{
    const QRectF area = gridArea();
    const qreal y = qBound(area.top(), point.y(), area.bottom() - 1);
    const qint64 fromBottom = qint64((area.bottom() - y) / m_cellHeight);
    const qint64 row = qBound(m_screen.firstRow(), topRow() + m_screen.rows() - 1 - fromBottom,
                              m_screen.endRow() - 1);
    // Between cells: the nearer edge.
    const int column =
        qBound(0, int(std::lround((point.x() - area.left()) / m_cellWidth)), m_screen.columns());
    return {row, column};
}

// ---- Find

qsizetype TerminalView::currentIndex() const
{
    if (m_current.row < 0)
        return -1;
    const qsizetype index = m_find.indexAtOrBefore(m_current);
    return index >= 0 && m_find.at(index) == m_current ? index : -1;
}

qsizetype TerminalView::currentMatchNumber() const
{
    const qsizetype index = currentIndex();
    return index < 0 ? 0 : m_find.count() - index;
}

QString TerminalView::findCountText() const
{
    if (m_find.needle().isEmpty())
        return {};
    if (m_find.count() == 0)
        return tr("No match");
    return QStringLiteral("%1 of %2").arg(currentMatchNumber()).arg(m_find.count());
}

void TerminalView::setFindText(const QString &text)
{
    if (m_findBar->field()->text() != text) {
        const QSignalBlocker blocker(m_findBar->field());
        m_findBar->field()->setText(text);
    }
    m_find.setNeedle(text, m_screen);
    m_findStale = false;
    m_current = {-1, 0, 0};
    if (m_find.count() > 0)
        moveToMatch(m_find.count() - 1);
    m_findBar->setCountText(findCountText());
    emit findChanged();
    refresh();
}

void TerminalView::moveToMatch(qsizetype index)
{
    if (index < 0 || index >= m_find.count())
        return;
    m_current = m_find.at(index);
    reveal(m_current.row);
    m_findBar->setCountText(findCountText());
    emit findChanged();
    refresh();
}

void TerminalView::reveal(qint64 row)
{
    const qint64 top = topRow();
    const qint64 rows = m_screen.rows();
    // Rows under the find field are not in sight.
    const qint64 hidden = rowsUnderFind();
    if (row >= top + hidden && row < top + rows)
        return;
    // A few rows of what came before it stay in sight above it.
    holdAt(row - hidden - qMin(rows / 3, qint64(3)));
}

void TerminalView::findOlder()
{
    catchUp();
    if (m_find.count() == 0)
        return;
    const qsizetype index = currentIndex();
    moveToMatch(index <= 0 ? m_find.count() - 1 : index - 1);
}

void TerminalView::findNewer()
{
    catchUp();
    if (m_find.count() == 0)
        return;
    const qsizetype index = currentIndex();
    moveToMatch(index < 0 || index >= m_find.count() - 1 ? 0 : index + 1);
}

void TerminalView::findClosed()
{
    const QSignalBlocker blocker(m_findBar->field());
    m_findBar->field()->clear();
    m_find.clear();
    m_current = {-1, 0, 0};
}

QRect TerminalView::currentMatchRow()
{
    if (currentIndex() < 0)
        return {};
    const qreal y = rowY(m_current.row);
    const QRectF area = gridArea();
    if (y + m_cellHeight <= area.top() || y >= area.bottom())
        return {};
    return QRectF(area.left(), y, area.width(), m_cellHeight).toAlignedRect();
}

// ---- Keys

QByteArray TerminalView::keyBytes(int key, Qt::KeyboardModifiers modifiers)
{
    QByteArray bytes = m_screen.keyBytes(key, modifiers);
    // The keypad's Enter is the emulator's LF outside the keypad's application mode: Enter
    // then, which sends CR as the main one does.
    if ((key == Qt::Key_Enter || key == Qt::Key_Return) && bytes == "\n")
        return {};
    return bytes;
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    // Keys to the device are taken before this (ConsoleInput); here the view is read. Older
    // rows are above: Page Up goes to them.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((mods == Qt::NoModifier || mods == Qt::ShiftModifier) &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        scrollPages(event->key() == Qt::Key_PageUp ? 1 : -1);
        return;
    }
    if (ReadingKeys::handle(*this, event, pageRows()))
        return;
    // The keys a terminal keeps for its reader, as in console mode.
    switch (ConsoleKeys::actionFor(event->key(), event->modifiers(), event->text())) {
    case ConsoleKeys::Action::Copy:
        copy();
        return;
    case ConsoleKeys::Action::Find:
        openFind();
        return;
    default:
        break;
    }
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            scrollRows(1);
            return;
        case Qt::Key_Down:
            scrollRows(-1);
            return;
        case Qt::Key_Home:
            holdAt(oldestTop());
            refresh();
            return;
        case Qt::Key_End:
            scrollToNewest();
            return;
        default:
            break;
        }
    }
    event->ignore();
}

// ---- Mouse and wheel

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        ReadingView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const CellPlace at = placeAt(event->position());
    if (!at.isValid())
        return;
    // A third click soon after a double-click selects the whole row.
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()) {
        m_sinceDoubleClick.invalidate();
        setSelection({at.row, 0}, {at.row, m_screen.columns()});
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier && m_selection.anchor().isValid())
        setSelection(m_selection.anchor(), at);
    else
        setSelection(at, at);
    m_selecting = true;
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragged past the top or the bottom, the view scrolls on, a row per move.
    const QRectF area = gridArea();
    if (event->position().y() < readingArea().top())
        scrollRows(1);
    else if (event->position().y() > area.bottom())
        scrollRows(-1);
    const CellPlace at = placeAt(event->position());
    if (at.isValid() && at != m_selection.caret())
        setSelection(m_selection.anchor(), at);
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    m_selecting = false;
    ReadingView::mouseReleaseEvent(event);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const CellPlace at = placeAt(event->position());
    if (!at.isValid())
        return;
    m_sinceDoubleClick.start();
    m_selecting = false;
    // The cell under the pointer, not the nearer edge.
    const int column = qBound(0, int((event->position().x() - gridArea().left()) / m_cellWidth),
                              m_screen.columns() - 1);
    TerminalRowText row;
    std::vector<TerminalScreen::Cell> cells;
    row.read(m_screen, at.row, cells);
    const auto [begin, end] = TerminalSelection::wordAt(row, column);
    setSelection({at.row, begin}, {at.row, end});
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // Rolled away from oneself: older rows, which are above.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0 && !(event->modifiers() & Qt::ControlModifier)) {
        scrollRows(qsizetype(notches) * ReadingKeys::WheelRows);
        event->accept();
        return;
    }
    ReadingKeys::scrollByWheel(*this, event);
}

void TerminalView::addCopyActions(QMenu &menu)
{
    QAction *paste = menu.addAction(tr("Paste"), this, [this] { emit pasteRequested(); });
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    // Only while keys go to the device: otherwise the view is only read.
    paste->setEnabled(consoleMode() && !QApplication::clipboard()->text().isEmpty());
    paste->setToolTip(tr("Sends the clipboard's text to the device, bracketed when the device "
                         "asked for that"));
}

} // namespace Tervane
