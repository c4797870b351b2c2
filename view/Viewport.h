#pragma once

#include <QtGlobal>

namespace Tervane {

// What a viewport moves through: the shown lines of a view (text lines, hex rows, ...) by their
// serials, newest on top, each some rows tall at the area's current width.
class ViewportLines {
public:
    virtual qint64 newestShown() const = 0;
    // The shown line next older or newer than `serial` (shown or not), or -1.
    virtual qint64 olderShown(qint64 serial) const = 0;
    virtual qint64 newerShown(qint64 serial) const = 0;
    // The serial after the newest line, shown or not: what arrives counts from it.
    virtual qint64 end() const = 0;
    // Rows line `serial` takes, counted up to `limit`.
    virtual qsizetype rowCount(qint64 serial, qsizetype limit) const = 0;

protected:
    ~ViewportLines() = default;
};

// Where the reader is in the shown lines: following the newest line, or held at a row of a line
// (its serial), with the count of lines that arrived since holding began.
class Viewport {
public:
    explicit Viewport(const ViewportLines &lines) : m_lines(lines) {}

    bool isFollowing() const { return m_top < 0; }
    // The line at the top: the newest shown while following.
    qint64 topLine() const;
    qsizetype topRow() const { return isFollowing() ? 0 : m_topRow; }
    qsizetype newLineCount() const;

    // Holds still at row `row` of line `serial`; at the newest shown line's first row (or at no
    // line) it follows again.
    void holdAt(qint64 serial, qsizetype row);
    // Holds still where it is while following, even at the newest line. The line in progress,
    // `pendingRows` rows on top, keeps those rows: they show the line it becomes, so nothing
    // below moves.
    void hold(qsizetype pendingRows);
    void follow();
    // While held as hold() began: the rows on top kept for the line that was in progress, and
    // that line's serial once it has ended.
    qsizetype gapRows() const { return isFollowing() ? 0 : m_gapRows; }
    qint64 gapLine() const { return m_heldAt; }
    // Holds `rows` rows further on, older for positive counts.
    void scrollRows(qsizetype rows);
    // Whether row `row` of line `serial` lies wholly in an area of `rows` rows, of which the
    // line in progress takes the first `pendingRows` while following.
    bool shows(qint64 serial, qsizetype row, qsizetype rows, qsizetype pendingRows) const
    {
        return screenRow(serial, row, rows, pendingRows) >= 0;
    }
    // The row of the area that row `row` of line `serial` shows in, or -1.
    qsizetype screenRow(qint64 serial, qsizetype row, qsizetype rows, qsizetype pendingRows) const;
    // The oldest lines up to `first` are gone; a held place among them moves to the oldest
    // shown line.
    void linesDropped(qint64 first);

private:
    const ViewportLines &m_lines;
    qint64 m_top = -1; // the held line's serial; -1: following the newest
    qsizetype m_topRow = 0;
    qint64 m_heldAt = 0; // the lines' end when holding began
    qsizetype m_gapRows = 0;
};

} // namespace Tervane
