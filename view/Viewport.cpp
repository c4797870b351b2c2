/*
 * Keeps the reader's place in a list with the newest line on top, and finds the screen row of a
 * line. While following, the top is the newest shown line; hold(), holdAt() and scrollRows() can
 * pin it to a serial, and follow() lets go. linesDropped() must hear of trimmed lines, or the held
 * serial could name a dropped one.
 */
#include "view/Viewport.h"

#include <limits>

namespace Tervane {

qint64 Viewport::topLine() const
{
    return isFollowing() ? m_lines.newestShown() : m_top;
}

qsizetype Viewport::newLineCount() const
{
    return isFollowing() ? 0 : qsizetype(m_lines.end() - m_heldAt);
}

void Viewport::holdAt(qint64 serial, qsizetype row)
{
    if (serial < 0 || (serial == m_lines.newestShown() && row == 0)) {
        follow();
        return;
    }
    // Set only on leaving the following state, so scrolling while held does not restart
    // newLineCount().
    if (isFollowing())
        m_heldAt = m_lines.end();
    m_top = serial;
    m_topRow = row;
    m_gapRows = 0;
}

void Viewport::hold(qsizetype pendingRows)
{
    const qint64 newest = m_lines.newestShown();
    if (!isFollowing() || newest < 0)
        return;
    m_heldAt = m_lines.end();
    m_top = newest;
    m_topRow = 0;
    m_gapRows = pendingRows;
}

void Viewport::follow()
{
    m_top = -1;
    m_topRow = 0;
    m_gapRows = 0;
}

void Viewport::scrollRows(qsizetype rows)
{
    qint64 serial = topLine();
    if (serial < 0)
        return;
    auto rowsOf = [&](qint64 s, qsizetype limit) { return m_lines.rowCount(s, limit); };
    qsizetype row = topRow();
    if (rows > 0) {
        while (rows > 0) {
            const qsizetype lineRows = rowsOf(serial, row + rows + 1);
            if (row + rows < lineRows) {
                row += rows;
                break;
            }
            const qint64 older = m_lines.olderShown(serial);
            if (older < 0) {
                // The oldest line's last row is as far as it goes.
                row = lineRows - 1;
                break;
            }
            // From row 1 of a 3-row line, 4 rows down use 2 here and leave 2 for the older line.
            rows -= lineRows - row;
            serial = older;
            row = 0;
        }
    } else {
        rows = -rows;
        while (rows > 0) {
            if (row >= rows) {
                row -= rows;
                break;
            }
            // The one extra step lands on the newer line's last row.
            rows -= row + 1;
            const qint64 newer = m_lines.newerShown(serial);
            if (newer < 0) {
                row = 0;
                break;
            }
            serial = newer;
            row = rowsOf(serial, std::numeric_limits<int>::max() / 2) - 1;
        }
    }
    holdAt(serial, row);
}

qsizetype Viewport::screenRow(qint64 serial, qsizetype row, qsizetype rows,
                              qsizetype pendingRows) const
{
    qint64 at = topLine();
    qsizetype firstRow = topRow();
    const qsizetype above = isFollowing() ? pendingRows : gapRows();
    qsizetype left = rows - above;
    if (serial > at) {
        // The line that was in progress when holding began shows in the rows kept for it.
        if (serial == m_heldAt && row < gapRows())
            return row;
        return -1;
    }
    // Walks down the shown lines only as far as the area reaches.
    while (at >= 0 && left > 0) {
        // rows - left is the screen row where this line starts: with 20 rows, 2 above and 4 taken
        // by the line before, left is 14 and the start is 6.
        if (at == serial)
            return row >= firstRow && row - firstRow < left ? rows - left + row - firstRow : -1;
        left -= m_lines.rowCount(at, firstRow + left) - firstRow;
        firstRow = 0;
        at = m_lines.olderShown(at);
        // Serials fall on the way down, so passing the wanted one means it is not shown.
        if (at >= 0 && at < serial)
            return -1;
    }
    return -1;
}

void Viewport::linesDropped(qint64 first)
{
    if (!isFollowing() && m_top < first) {
        const qint64 shown = m_lines.newerShown(first - 1);
        if (shown < 0)
            follow();
        else
            holdAt(shown, 0);
    }
    // Dropped lines stop counting as new: held at 40, first 45 and end 50 give 5.
    if (m_heldAt < first)
        m_heldAt = first;
}

} // namespace Tervane
