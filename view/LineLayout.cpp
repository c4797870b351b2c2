/*
 * Breaks lines into rows at the area's right edge in two separate walks: layout() paints, measures
 * and hit-tests, while nextRow() only finds where rows start. Both must add up the same widths in
 * the same order, or a row start found by one would not be where the other breaks. rowStart(),
 * rowCount() and rowOf() build on nextRow(), and for long lines keep what they find in a small
 * cache keyed by serial and area edges. setArea() has to be called first, since the breaks and the
 * cache keys come from its edges.
 */
#include "view/LineLayout.h"

#include "view/ReadingColours.h"
#include "view/TerminalLine.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace Tervane {

namespace {

// The colours of matches and of the current one, with the text drawn on them.
const QColor MatchBackground = ReadingColours::matchBackground();
const QColor CurrentBackground = ReadingColours::currentMatchBackground();
const QColor MatchText = ReadingColours::matchForeground();

// 0 is plain, 1 bold, 2 italic and 3 both: the index by which fonts and widths are asked for.
// drawRun() in layout() forms the same sum from a Look, so the two must change together.
int variantOf(const TextStyle &style)
{
    return int(style.bold) + 2 * int(style.italic);
}

bool isTab(const LineParser::Piece &piece)
{
    return piece.kind == LineParser::Kind::Control && piece.codePoint == u'\t';
}

} // namespace

void LineLayout::setArea(const QRectF &area)
{
    // Row starts kept for another width stay: the scroll bar comes and goes with holding.
    if (m_generation != m_glyphs.generation())
        clear();
    m_area = area;
    // The generation is compared only in this method, so a change of font reaches the kept rows at
    // the next setArea().
    m_generation = m_glyphs.generation();
}

void LineLayout::clear()
{
    for (Rows &rows : m_rows)
        rows = Rows();
}

qreal LineLayout::paint(QPainter &painter, const LineColours &colours, QStringView line,
                        qsizetype textStart, RowStart start, qreal y, qreal bottom,
                        const LineMarks &marks)
{
    return layout(&painter, &colours, line, textStart, start, y, bottom, marks, nullptr);
}

qreal LineLayout::hitTest(QStringView line, qsizetype textStart, RowStart start, qreal y,
                          qreal bottom, QPointF point, qsizetype *offset)
{
    Hit hit{point, -1};
    const qreal next = layout(nullptr, nullptr, line, textStart, start, y, bottom, {}, &hit);
    if (hit.offset >= 0)
        *offset = hit.offset;
    return next;
}

qreal LineLayout::textOrigin(QStringView line, qsizetype textStart, const RowStart &row)
{
    // The same widths and the same sums as layout() and nextRow(), so a TAB is as wide in each.
    qreal x = m_area.left();
    LineParser parser(line, row.offset, row.style);
    LineParser::Piece piece;
    // A row starting at or after textStart skips the walk altogether and keeps the left edge.
    while (row.offset < textStart && parser.next(piece) && piece.begin < textStart)
        x += m_glyphs.widthOf(line, piece, variantOf(parser.style()));
    return x;
}

qreal LineLayout::tabWidth(qreal x, qreal origin) const
{
    // Stops are counted from origin. With every at 80 and origin at 100, x = 130 gives the stop
    // 180 and a width of 50, while x = 180 is on a stop already and goes on to 260.
    const qreal every = qreal(TerminalLine::TabColumns) * m_glyphs.columnWidth();
    // A little slack: a sum of widths that only just misses a stop is on it.
    const qreal stop = origin + (std::floor((x - origin) / every + 1e-6) + 1) * every;
    // Cut at the right edge, a TAB fills up its row instead of wrapping to the next. The outer
    // qMax keeps the width from going negative when x is already past the edge.
    return qMax(qreal(0), qMin(stop, m_area.right()) - x);
}

qreal LineLayout::layout(QPainter *painter, const LineColours *colours, QStringView line,
                         qsizetype textStart, RowStart start, qreal y, qreal bottom,
                         const LineMarks &marks, Hit *hit)
{
    // A line is walked only as far as rows still fit, so a line of megabytes costs no more
    // than a screenful.
    const qreal rowHeight = m_glyphs.rowHeight();
    const QRectF &area = m_area;
    const QColor text = colours ? colours->text : QColor();
    const QColor base = colours ? colours->base : QColor();
    const bool marked = marks.selection.first < marks.selection.second || !marks.matches.empty();
    // The look of a piece as marked: selected, the current match, a match.
    auto markedLook = [&](const Look &look, qsizetype begin) {
        if (!marked)
            return look;
        Look l = look;
        // The selection is tested first, so it covers a match it overlaps. Foreground and dimmed
        // get the same colour because glyphs that are not plain are painted with dimmed.
        if (begin >= marks.selection.first && begin < marks.selection.second) {
            l.background = colours->selectionBack;
            l.foreground = l.dimmed = colours->selectionText;
            return l;
        }
        for (size_t i = 0; i < marks.matches.size(); ++i) {
            if (begin >= marks.matches[i].first && begin < marks.matches[i].second) {
                l.background = qsizetype(i) == marks.current ? CurrentBackground : MatchBackground;
                l.foreground = l.dimmed = MatchText;
                return l;
            }
        }
        return l;
    };
    auto lookOf = [&](const TextStyle &style) {
        if (!painter)
            return Look{QColor(), QColor(), QColor(), style.bold, style.italic, style.underline};
        Look look = m_looks.lookFor(style, text, base);
        // Marks are applied after this, so selected text and matches keep their full colours on a
        // pending line.
        if (marks.pending)
            look.foreground = look.dimmed;
        return look;
    };
    LineParser parser(line, start.offset, start.style);
    LineParser::Piece piece;
    // The first piece is read ahead of the loop, which runs at least once: an empty line still
    // takes up one row.
    bool more = parser.next(piece);
    TextStyle style = start.style;
    Look look = lookOf(style);
    QString run;
    RowStart row = start;
    do {
        std::optional<qreal> origin; // where the device's text starts on this row
        // Rows above the area are walked all the same, as the breaks after them depend on it, but
        // nothing of them is painted.
        const bool draw = painter && y + rowHeight > area.top();
        const bool hitRow =
            hit && hit->offset < 0 && hit->point.y() >= y && hit->point.y() < y + rowHeight;
        const qreal baseline = y + m_glyphs.ascent();
        qreal x = area.left();
        qreal runX = x;
        Look runLook = look;
        // Characters drawn as themselves go in runs of one look, one call per run.
        auto drawRun = [&] {
            if (run.isEmpty())
                return;
            if (draw) {
                if (runLook.background.isValid())
                    painter->fillRect(QRectF(runX, y, x - runX, rowHeight), runLook.background);
                painter->setPen(runLook.foreground);
                painter->setFont(
                    m_glyphs.font(runLook.bold + 2 * runLook.italic, runLook.underline));
                painter->drawText(QPointF(runX, baseline), run);
            }
            run.resize(0);
        };
        while (more) {
            // The parser's style belongs to the piece read but not yet placed, so it is picked up
            // here, before that piece is measured.
            if (!(parser.style() == style)) {
                style = parser.style();
                look = lookOf(style);
            }
            const char32_t cp = piece.codePoint;
            const bool tab = isTab(piece);
            const bool plain = !tab && m_glyphs.isPlain(piece);
            Glyph glyph;
            qreal width = 0;
            if (tab) {
                // Worked out at the first TAB of the row and then reused, so rows without a TAB do
                // not pay for the extra walk.
                if (!origin)
                    origin = textOrigin(line, textStart, row);
                width = tabWidth(x, *origin);
            } else {
                width = plain ? m_glyphs.advance(cp, variantOf(style))
                              : m_glyphs.glyphWidthOf(line, piece, &glyph);
            }
            // The piece that does not fit stays in `piece` and opens the next row. Without x >
            // area.left() a piece wider than the area would never be placed and the loop would not
            // end; nextRow() has the same test.
            if (x + width > area.right() && x > area.left())
                break;
            // The left half of a piece gives its own offset and the right half that of the piece
            // after it: for one at x 100 and 10 wide, 104 hits it and 105 goes to the next.
            if (hitRow && hit->offset < 0 && hit->point.x() < x + width / 2)
                hit->offset = piece.begin;
            if (painter) {
                const Look pieceLook = markedLook(look, piece.begin);
                if (plain) {
                    // A run has one look, so it is drawn out before a piece of another look starts
                    // a new one.
                    if (!run.isEmpty() && !(runLook == pieceLook))
                        drawRun();
                    if (run.isEmpty()) {
                        runX = x;
                        runLook = pieceLook;
                    }
                    if (cp > 0xFFFF)
                        run.append(QChar::fromUcs4(cp));
                    else
                        run.append(QChar(char16_t(cp)));
                } else if (tab) {
                    // A TAB is blank up to its stop; only a background shows on it.
                    drawRun();
                    if (draw && pieceLook.background.isValid())
                        painter->fillRect(QRectF(x, y, width, rowHeight), pieceLook.background);
                } else {
                    // drawRun() fills its background from runX to x, so it has to come before x
                    // moves on past this glyph.
                    drawRun();
                    if (draw) {
                        if (pieceLook.background.isValid())
                            painter->fillRect(QRectF(x, y, width, rowHeight), pieceLook.background);
                        painter->setPen(pieceLook.dimmed);
                        if (glyph.framed) {
                            const QRect frame =
                                QRectF(x + 1, y + 2, width - 2, rowHeight - 4).toRect();
                            painter->setFont(m_glyphs.small());
                            // The outline of drawRect() reaches one pixel beyond the rectangle's
                            // width and height, so it is drawn one smaller to stay in the frame.
                            painter->drawRect(frame.adjusted(0, 0, -1, -1));
                            painter->drawText(frame, Qt::AlignCenter, glyph.text);
                        } else {
                            painter->setFont(m_glyphs.font(0, false));
                            painter->drawText(QPointF(x, baseline), glyph.text);
                        }
                    }
                }
            }
            x += width;
            more = parser.next(piece);
        }
        drawRun();
        // Past the end of a row: the start of the next one, or the end of the line.
        if (hitRow && hit->offset < 0)
            hit->offset = more ? piece.begin : line.size();
        m_lastRowEnd = x;
        y += rowHeight;
        // The parser has already read the piece that did not fit, so its style is the one in force
        // there, and a walk can start again from this place.
        if (more)
            row = {piece.begin, parser.style()};
    } while (more && y < bottom);
    // Past `bottom` this is where the rows laid out end, not the line: with rows 16 high from 0
    // and bottom at 40, three rows are laid out and 48 is returned.
    return y;
}

bool LineLayout::nextRow(QStringView line, qsizetype textStart, RowStart &at)
{
    // The same widths and the same sums as layout(), so rows break where it breaks them;
    // printable ASCII, a piece of its own in any look, is measured without the parser.
    const qreal left = m_area.left();
    const qreal right = m_area.right();
    const char16_t *data = line.utf16();
    const qsizetype size = line.size();
    qsizetype pos = at.offset;
    TextStyle style = at.style;
    int variant = variantOf(style);
    const qreal *ascii = m_glyphs.asciiWidths(variant);
    qreal x = left;
    std::optional<qreal> origin; // where the device's text starts on this row
    while (pos < size) {
        // A run of printable ASCII, the bulk of most lines, in a tight loop.
        for (char16_t c = data[pos]; c >= 0x20 && c < 0x7F; c = data[pos]) {
            const qreal width = ascii[c];
            if (x + width > right && x > left) {
                // Printable ASCII leaves the style as it was, so `style` still holds for the row
                // starting here.
                at = {pos, style};
                return true;
            }
            x += width;
            // Leaving here keeps the loop from reading data[pos] beyond the end of the line.
            if (++pos == size)
                return false;
        }
        // Anything else goes through a parser started at pos with the style in force, for one
        // piece, after which the fast loop takes over again.
        LineParser parser(line, pos, style);
        LineParser::Piece piece;
        if (!parser.next(piece))
            return false;
        style = parser.style();
        variant = variantOf(style);
        ascii = m_glyphs.asciiWidths(variant);
        qreal width = 0;
        if (isTab(piece)) {
            // `at` is changed only on returning true, so here it is still the start of the row
            // being measured.
            if (!origin)
                origin = textOrigin(line, textStart, at);
            width = tabWidth(x, *origin);
        } else {
            width = m_glyphs.widthOf(line, piece, variant);
        }
        if (x + width > right && x > left) {
            at = {piece.begin, style};
            return true;
        }
        x += width;
        pos = piece.end;
    }
    return false;
}

LineLayout::Rows &LineLayout::rowsFor(qint64 serial)
{
    Rows *oldest = &m_rows[0];
    for (Rows &rows : m_rows) {
        // Only the serial and the edges are compared, not the text, so a serial must stand for the
        // same text until clear(). One line can have an entry for each of two widths.
        if (rows.serial == serial && rows.left == m_area.left() && rows.right == m_area.right()) {
            rows.used = ++m_uses;
            return rows;
        }
        // The entry used longest ago gives way. Entries never filled have used at 0 and so go
        // first.
        if (rows.used < oldest->used)
            oldest = &rows;
    }
    *oldest = Rows();
    oldest->serial = serial;
    oldest->left = m_area.left();
    oldest->right = m_area.right();
    oldest->used = ++m_uses;
    // Row 0 starts at offset 0 in the default style. marks is thus never empty, which rowStart()
    // and rowOf() rely on.
    oldest->marks.push_back(RowStart());
    return *oldest;
}

void LineLayout::extend(Rows &rows, QStringView line, qsizetype textStart, qsizetype row)
{
    while (!rows.complete && rows.frontierRow < row) {
        RowStart next = rows.frontier;
        if (!nextRow(line, textStart, next)) {
            rows.complete = true;
            break;
        }
        rows.frontier = next;
        // The frontier moves one row at a time, so no mark is missed: reaching row 64 adds
        // marks[2].
        if (++rows.frontierRow % Every == 0)
            rows.marks.push_back(next);
    }
}

void LineLayout::extendPast(Rows &rows, QStringView line, qsizetype textStart, qsizetype offset)
{
    // Goes on until the frontier starts after `offset`, so the row holding it is already behind
    // the frontier, unless the line ends first.
    while (!rows.complete && rows.frontier.offset <= offset)
        extend(rows, line, textStart, rows.frontierRow + 1);
}

RowStart LineLayout::rowStart(qint64 serial, QStringView line, qsizetype textStart, qsizetype row)
{
    if (row <= 0)
        return {};
    if (line.size() < KeptFrom) {
        RowStart at;
        // nextRow() leaves `at` alone when there is no further row, so asking beyond the end gives
        // the last row.
        for (qsizetype r = 0; r < row && nextRow(line, textStart, at); ++r) {
        }
        return at;
    }
    Rows &rows = rowsFor(serial);
    extend(rows, line, textStart, row);
    // After extend() this is either the row asked for or, when the line ended sooner, its last
    // row.
    if (row >= rows.frontierRow)
        return rows.frontier;
    // Row 70 starts from marks[2], which is row 64, and takes six steps.
    RowStart at = rows.marks[size_t(row / Every)];
    for (qsizetype r = row / Every * Every; r < row; ++r)
        nextRow(line, textStart, at);
    return at;
}

qsizetype LineLayout::rowCount(qint64 serial, QStringView line, qsizetype textStart,
                               qsizetype limit)
{
    limit = qMax(qsizetype(1), limit);
    if (line.size() < KeptFrom) {
        RowStart at;
        qsizetype count = 1;
        while (count < limit && nextRow(line, textStart, at))
            ++count;
        return count;
    }
    Rows &rows = rowsFor(serial);
    // Row limit - 1 is enough to know that there are `limit` rows. An earlier call may have walked
    // further, hence the qMin below.
    extend(rows, line, textStart, limit - 1);
    return qMin(limit, rows.frontierRow + 1);
}

qsizetype LineLayout::rowOf(qint64 serial, QStringView line, qsizetype textStart, qsizetype offset)
{
    RowStart at;
    qsizetype row = 0;
    if (line.size() >= KeptFrom) {
        Rows &rows = rowsFor(serial);
        extendPast(rows, line, textStart, offset);
        // The last kept row start not past `offset`.
        const auto after =
            std::upper_bound(rows.marks.begin(), rows.marks.end(), offset,
                             [](qsizetype o, const RowStart &start) { return o < start.offset; });
        // upper_bound() gives the first mark past `offset`, so the one before it is wanted; marks
        // ascend by offset, as the search needs.
        const qsizetype mark = qMax(qsizetype(0), qsizetype(after - rows.marks.begin()) - 1);
        at = rows.marks[size_t(mark)];
        row = mark * Every;
    }
    // `next` runs one row ahead and counts only if it starts at or before `offset`. With rows
    // starting at 0, 80 and 160, offset 100 gives row 1, and an offset past the end gives the last
    // row.
    for (RowStart next = at; nextRow(line, textStart, next) && next.offset <= offset; at = next)
        ++row;
    return row;
}

} // namespace Tervane
