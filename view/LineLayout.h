#pragma once

#include "view/Glyphs.h"
#include "view/LineLook.h"
#include "view/TextStyle.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QStringView>
#include <array>
#include <vector>

class QPainter;

namespace Tervane {

// Where a row of a wrapped line starts: the place of its first piece and the look in force
// there, so the row is laid out without the rows before it.
struct RowStart {
    qsizetype offset = 0;
    TextStyle style;
};

// Highlights in one line: raw ranges of the selection and of matches.
struct LineMarks {
    std::pair<qsizetype, qsizetype> selection{0, 0};
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    qsizetype current = -1; // index into matches of the current match
    bool pending = false;   // the line in progress: drawn set apart
};

// The colours a line is painted with, besides those of its styles.
struct LineColours {
    QColor text;
    QColor base;
    QColor selectionBack;
    QColor selectionText;
};

// Lays out lines in the view's lines area: each wraps at the area's right edge and is walked
// only as far as it shows, from the row that shows first. Where the rows of a long line start
// is kept (every few rows, for the lines and widths looked at last), so a row deep in a line of
// megabytes is found again without walking the rows before it.
class LineLayout {
public:
    LineLayout(Glyphs &glyphs, const LineLooks &looks) : m_glyphs(glyphs), m_looks(looks) {}

    // The area lines are laid out in; row starts kept for another font are dropped.
    void setArea(const QRectF &area);
    const QRectF &area() const { return m_area; }
    qreal rowHeight() const { return m_glyphs.rowHeight(); }
    // Forgets every line's rows (the lines were cleared and their serials start again).
    void clear();

    // Paints `line`, whose device text starts at `textStart` (after the stamp; TAB stops count
    // from there), from row start `start`, with the top of that row at `y`, as far as `bottom`.
    // Returns where the next line starts.
    qreal paint(QPainter &painter, const LineColours &colours, QStringView line,
                qsizetype textStart, RowStart start, qreal y, qreal bottom, const LineMarks &marks);
    // Where the rows of `line` from `start` at `y` end, laid out as far as `bottom`.
    qreal measure(QStringView line, qsizetype textStart, RowStart start, qreal y, qreal bottom)
    {
        return layout(nullptr, nullptr, line, textStart, start, y, bottom, {}, nullptr);
    }
    // The same; `offset`
    // gets the raw offset under `point` when it falls in one of them, else stays.
    qreal hitTest(QStringView line, qsizetype textStart, RowStart start, qreal y, qreal bottom,
                  QPointF point, qsizetype *offset);

    // Where the last row laid out by paint(), measure() or hitTest() ended, left to right.
    qreal lastRowEnd() const { return m_lastRowEnd; }

    // Row `row` of line `serial` (text `line`) at the area's width; its last row when it has
    // fewer.
    RowStart rowStart(qint64 serial, QStringView line, qsizetype textStart, qsizetype row);
    // The rows line `serial` takes, counted up to `limit`.
    qsizetype rowCount(qint64 serial, QStringView line, qsizetype textStart, qsizetype limit);
    // The row of line `serial` that holds raw offset `offset`.
    qsizetype rowOf(qint64 serial, QStringView line, qsizetype textStart, qsizetype offset);

private:
    struct Hit {
        QPointF point;
        qsizetype offset = -1;
    };
    qreal layout(QPainter *painter, const LineColours *colours, QStringView line,
                 qsizetype textStart, RowStart start, qreal y, qreal bottom, const LineMarks &marks,
                 Hit *hit);
    // Moves `at` to the start of the row after the one it starts; false when that is the last.
    bool nextRow(QStringView line, qsizetype textStart, RowStart &at);
    // Where the device's text starts on the row that starts at `row`: after the stamp on the
    // row that holds its end, the row's left edge on any later row.
    qreal textOrigin(QStringView line, qsizetype textStart, const RowStart &row);
    // The width of a TAB at `x` on a row whose device text starts at `origin`: to the next
    // stop, or to the right edge where that is nearer.
    qreal tabWidth(qreal x, qreal origin) const;

    // Row starts of one long line: every `Every`th row, and the furthest found so far.
    struct Rows {
        qint64 serial = -1;
        qreal left = 0; // the area's edges they were found for
        qreal right = 0;
        quint64 used = 0;
        std::vector<RowStart> marks; // marks[i] starts row i * Every
        qsizetype frontierRow = 0;
        RowStart frontier;
        bool complete = false; // the frontier is the last row
    };
    static constexpr qsizetype Every = 32;
    // Lines shorter than this are walked from their start each time.
    static constexpr qsizetype KeptFrom = 2048;
    Rows &rowsFor(qint64 serial);
    // Walks on until row `row` is found or the line ends.
    void extend(Rows &rows, QStringView line, qsizetype textStart, qsizetype row);
    // ... or until a row starts past raw offset `offset`.
    void extendPast(Rows &rows, QStringView line, qsizetype textStart, qsizetype offset);

    Glyphs &m_glyphs;
    const LineLooks &m_looks;
    QRectF m_area;
    qreal m_lastRowEnd = 0;
    quint32 m_generation = 0;
    std::array<Rows, 8> m_rows;
    quint64 m_uses = 0;
};

} // namespace Tervane
