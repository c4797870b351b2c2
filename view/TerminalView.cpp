#include "view/TerminalView.h"

#include "view/FindBar.h"
#include "view/TerminalViewAccessible.h"

#include <QFontDatabase>
#include <QHideEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <cmath>

namespace Tervane {

TerminalView::TerminalView(QWidget *parent)
    : ReadingView({tr("Older rows above; the newest rows are at the bottom"),
                   tr("Go to the newest rows"),
                   tr("Rows that arrived while you read; click to go back to the screen and "
                      "follow it again"),
                   tr("1 new line"), tr("%1 new lines"),
                   tr("Copies the selected cells as text: trailing blanks dropped, a row the "
                      "device wrapped joined to the next")},
                  parent)
{
    TerminalViewAccessible::install();
    // A grid lines up only in a font whose characters are all as wide.
    offerMonospace(false);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The newest is at the bottom, as the bar's handle then is.
    m_scrollBar->setInvertedAppearance(true);
    m_scrollBar->setInvertedControls(false);
    // A screen's rows are rewritten in place: showing only matching ones makes no sense.
    m_findBar->filterButton()->hide();
    m_findBar->field()->setToolTip(tr("Text to find in the scrollback and the screen, without "
                                      "regard to case (Enter: older match, Shift+Enter: newer, "
                                      "Esc: close)"));
    measureFont();
    // Queued: the feed signals from its own thread, and answers go out from the event loop.
    connect(&m_feed, &TerminalFeed::fed, this, &TerminalView::onFed, Qt::QueuedConnection);
}

// ---- Bytes in

void TerminalView::feedPending()
{
    m_feed.flush();
    screenChanged();
}

void TerminalView::onFed()
{
    screenChanged();
    const QByteArray answers = m_feed.takeAnswers();
    if (!answers.isEmpty())
        emit answered(answers);
}

void TerminalView::screenChanged()
{
    // A refresh is due: it looks at the screen then, and the feed need not say more till then
    // (a flood's batches would each cost the window thread a call).
    if (m_repaint.isPending()) {
        m_lookAfterPaint = true;
        return;
    }
    if (lookAtScreen() && isVisible())
        m_repaint.request();
}

bool TerminalView::lookAtScreen()
{
    // What the feed does from here on is told again.
    m_feed.takeFed();
    if (!m_screen.takeChanged())
        return false;
    m_findStale = true;
    if (TerminalViewAccessible::inUse())
        TerminalViewAccessible::announceChange(this);
    return true;
}

void TerminalView::refreshFromScreen()
{
    lookAtScreen();
    const TerminalScreen::Lock lock(m_screen);
    refresh();
}

void TerminalView::clear()
{
    m_feed.clear();
    m_selection.clear();
    m_held = false;
    m_find.rescan(m_screen);
    m_current = {-1, 0, 0};
    emit selectionChanged();
    screenChanged();
    refresh();
}

void TerminalView::showEvent(QShowEvent *event)
{
    ReadingView::showEvent(event);
    fitGrid();
    // What arrived while hidden is on the screen when it shows; the questions it asked of a
    // screen nobody saw get no answers.
    m_feed.flush();
    m_feed.setRunning(true);
    screenChanged();
    m_findStale = true;
    placeOverlays();
    refresh();
}

void TerminalView::hideEvent(QHideEvent *event)
{
    ReadingView::hideEvent(event);
    // A window minimised still shows the view: only a real hide stops the feed.
    if (!event->spontaneous())
        m_feed.setRunning(false);
}

// ---- The grid

void TerminalView::measureFont()
{
    const QFontMetricsF metrics(font());
    // The widest of the characters a grid holds most: a cell fits each.
    qreal digits = 0;
    for (char c = '0'; c <= '9'; ++c)
        digits += metrics.horizontalAdvance(QLatin1Char(c));
    m_cellWidth = qMax(1.0, qMax(metrics.horizontalAdvance(QLatin1Char('M')), digits / 10));
    m_cellHeight = qMax(1.0, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    // Runs of characters are drawn at the cells' places, whatever their own advances; they
    // only need to be found in the font itself.
    m_runsFit = true;
    for (bool &made : m_rawMade)
        made = false;
    for (auto &glyphs : m_glyphs)
        glyphs.clear();
}

QRectF TerminalView::gridArea() const
{
    const QRect inside = contentsRect().adjusted(2, 1, -2, -1);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    QRectF area(inside);
    area.setRight(inside.right() + 1 - bar - 1);
    return area;
}

QSize TerminalView::gridSize() const
{
    const QRectF area = gridArea();
    return {qMax(2, int(area.width() / m_cellWidth)), qMax(1, int(area.height() / m_cellHeight))};
}

void TerminalView::fitGrid()
{
    const QSize grid = gridSize();
    if (grid.width() == m_screen.columns() && grid.height() == m_screen.rows())
        return;
    m_screen.resize(grid.height(), grid.width());
    m_find.rescan(m_screen);
    m_findStale = false;
    if (!isFollowing())
        holdAt(m_heldTop);
    screenChanged();
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    ReadingView::resizeEvent(event);
    // Hidden, the grid waits for the view to show: a size is only told to a device that sees it.
    if (isVisible())
        fitGrid();
}

void TerminalView::fontApplied()
{
    measureFont();
    if (isVisible())
        fitGrid();
    placeOverlays();
    refresh();
}

qreal TerminalView::rowY(qint64 serial) const
{
    const QRectF area = gridArea();
    return area.bottom() - qreal(topRow() + m_screen.rows() - serial) * m_cellHeight;
}

QRectF TerminalView::cellRect(qint64 serial, int column) const
{
    return {gridArea().left() + column * m_cellWidth, rowY(serial), m_cellWidth, m_cellHeight};
}

// ---- Where the reader is

qint64 TerminalView::topRow() const
{
    return isFollowing() ? m_screen.screenTop() : m_heldTop;
}

qsizetype TerminalView::newRowCount() const
{
    return isFollowing() ? 0 : qsizetype(qMax(qint64(0), m_screen.endRow() - m_heldEnd));
}

qint64 TerminalView::rowsUnderFind() const
{
    if (!isFindOpen())
        return 0;
    const qreal gridTop = gridArea().bottom() - qreal(m_screen.rows()) * m_cellHeight;
    return qint64(std::ceil(qMax(0.0, readingArea().top() - gridTop) / m_cellHeight));
}

void TerminalView::holdAt(qint64 top)
{
    const qint64 clamped = qBound(oldestTop(), top, m_screen.screenTop());
    if (clamped >= m_screen.screenTop()) {
        m_held = false;
        return;
    }
    if (!m_held)
        m_heldEnd = m_screen.endRow();
    m_held = true;
    m_heldTop = clamped;
}

void TerminalView::scrollRows(qsizetype rows)
{
    catchUp();
    holdAt(topRow() - rows);
    refresh();
}

void TerminalView::scrollToNewest()
{
    m_held = false;
    refresh();
}

ReadingView::HeldPlace TerminalView::heldPlace() const
{
    return {qsizetype(m_screen.screenTop() - oldestTop()) + 1,
            qsizetype(m_screen.screenTop() - topRow()), qsizetype(m_screen.rows()), newRowCount()};
}

void TerminalView::holdAtAbove(qsizetype above)
{
    holdAt(m_screen.screenTop() - above);
    refresh();
}

qsizetype TerminalView::pageRows() const
{
    return qMax(1, m_screen.rows() - 1);
}

void TerminalView::catchUp()
{
    // Dropped scrollback takes the held place and the selection along.
    if (!isFollowing() && m_heldTop < oldestTop())
        holdAt(oldestTop());
    m_selection.dropBefore(m_screen.firstRow());
    if (m_findStale && !m_find.needle().isEmpty()) {
        m_findStale = false;
        const TerminalScreen::Lock lock(m_screen);
        m_find.update(m_screen);
    }
}

// ---- As assistive technology reads it

QString TerminalView::accessibleText() const
{
    const TerminalScreen::Lock lock(m_screen);
    QString out;
    for (qint64 r = m_screen.firstRow(); r < m_screen.endRow(); ++r)
        out += m_screen.rowText(r) + QLatin1Char('\n');
    return out;
}

std::pair<int, int> TerminalView::accessibleSelection() const
{
    if (m_selection.isEmpty())
        return {0, 0};
    const TerminalScreen::Lock lock(m_screen);
    // The offset of a place: the rows above it whole, then its row's text left of it.
    TerminalRowText row;
    std::vector<TerminalScreen::Cell> cells;
    auto offsetOf = [&](CellPlace place) {
        qsizetype offset = 0;
        for (qint64 r = m_screen.firstRow(); r < place.row && r < m_screen.endRow(); ++r)
            offset += m_screen.rowText(r).size() + 1;
        row.read(m_screen, place.row, cells);
        const QString text = m_screen.rowText(place.row);
        return int(offset + qMin(text.size(), row.indexAt(place.column)));
    };
    return {offsetOf(m_selection.begin()), offsetOf(m_selection.end())};
}

} // namespace Tervane
