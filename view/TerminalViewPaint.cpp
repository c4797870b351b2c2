// The terminal view's painting: rows bottom-aligned, runs of one look drawn together, the
// selection, the matches and the cursor.
#include "view/TerminalView.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <utility>

namespace Tervane {

namespace {

// The look of one cell as drawn.
struct CellLook {
    QRgb foreground = 0;
    // Without a background of its own a cell still carries the view's base colour here, so the
    // cursor's swap in paintRow() has a colour to draw the character in.
    QRgb background = 0;
    bool hasBackground = false;
    quint8 face = 0; // 1 bold, 2 italic
    bool underline = false;
    bool strike = false;
    bool conceal = false;
    bool sameText(const CellLook &o) const
    {
        // The background is left out because it is filled in a pass of its own, and conceal
        // because the text pass tests it cell by cell. A change of either alone therefore doesn't
        // split a glyph run.
        return foreground == o.foreground && face == o.face && underline == o.underline &&
               strike == o.strike;
    }
};

// A cell's style as the screen stores it, before it is resolved to actual colours. Two cells with
// equal keys get the same CellLook within one paint.
struct StyleKey {
    TerminalColour foreground;
    TerminalColour background;
    quint8 attrs = 0;
    bool operator==(const StyleKey &) const = default;
};

size_t qHash(const StyleKey &k, size_t seed = 0)
{
    // The three parts sit in separate bits: rgb in the low 32, index from bit 32, kind from bit
    // 40. Indexed colour 2 gives (1 << 40) | (2 << 32), and palette colour 0 still differs from
    // the default colour by its kind.
    auto colour = [](const TerminalColour &c) {
        return (quint64(c.kind) << 40) | (quint64(c.index) << 32) | c.rgb;
    };
    return ::qHash(colour(k.foreground) * 31 + colour(k.background), seed) ^ k.attrs;
}

} // namespace

// State of one paint event, handed from row to row. It is built anew each time, so looks resolved
// with one set of colours never outlive that paint; row, glyphs, positions and lone are scratch
// space refilled for each row.
struct TerminalView::Paint {
    QRectF area;
    int columns = 0;
    ReadingColours colours;
    // A line serial, not a screen row; it stays -1 while the cursor is hidden, so no row matches
    // it.
    qint64 cursorRow = -1;
    int cursorColumn = 0;
    bool cursorBlock = false;
    // Looks by style, for the paint: a screen holds few.
    QHash<StyleKey, CellLook> looks;
    // The style met last and its look. Neighbouring cells mostly share a style, so this spares
    // them the hash lookup, across row ends too.
    StyleKey lastKey;
    CellLook lastLook;
    bool hasLast = false;
    std::vector<CellLook> row;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    // Characters the raw font lacks: drawn on their own, in the font with its fallbacks.
    struct Lone {
        int column;
        char32_t ch;
        CellLook look;
    };
    std::vector<Lone> lone;
};

// `face` is 0 to 3, bit 1 for bold and bit 2 for italic, as in CellLook. Each font is made on
// first use and kept.
const QRawFont &TerminalView::rawFont(int face)
{
    if (!m_rawMade[size_t(face)]) {
        QFont f = font();
        f.setBold(face & 1);
        f.setItalic(face & 2);
        m_rawFonts[size_t(face)] = QRawFont::fromFont(f);
        m_rawMade[size_t(face)] = true;
    }
    return m_rawFonts[size_t(face)];
}

// Returns 0 when the raw font can't draw the character, which sends it to the lone characters in
// paintRow(). The 0 is cached as well, so the font is asked only once. `raw` must be the font of
// `face`, since the cache is chosen by face alone.
quint32 TerminalView::glyphFor(const QRawFont &raw, char32_t ch, int face)
{
    auto &cache = m_glyphs[size_t(face)];
    const auto it = cache.constFind(ch);
    if (it != cache.cend())
        return *it;
    quint32 glyph = 0;
    if (raw.isValid() && raw.supportsCharacter(uint(ch))) {
        const char32_t one[1] = {ch};
        const QList<quint32> found = raw.glyphIndexesForString(QString::fromUcs4(one, 1));
        glyph = found.isEmpty() ? 0 : found.first();
    }
    // Bounds the cache by emptying it whole; characters still in use are simply looked up again.
    if (cache.size() > 8192)
        cache.clear();
    cache.insert(ch, glyph);
    return glyph;
}

// Works in passes: settle a look for each column, fill the backgrounds, draw the glyph runs with
// their lines, then the lone characters. Backgrounds come first across the whole row so that a
// glyph reaching over its cell's edge isn't covered by the next cell's fill. `y` is the row's top
// edge.
void TerminalView::paintRow(QPainter &painter, Paint &p, qint64 serial, qreal y,
                            const std::vector<TerminalScreen::Cell> &cells)
{
    const int columns = p.columns;
    const ReadingColours &c = p.colours;
    p.row.resize(size_t(columns));
    const auto [selFrom, selTo] = m_selection.columnsIn(serial, columns);
    auto [firstMatch, lastMatch] = m_find.needle().isEmpty() ? std::pair<qsizetype, qsizetype>(0, 0)
                                                             : m_find.matchesIn(serial);
    // Stands in for columns past the end of a short row, so the selection and the cursor show
    // there too.
    const TerminalScreen::Cell blank;
    for (int col = 0; col < columns; ++col) {
        const TerminalScreen::Cell &cell = size_t(col) < cells.size() ? cells[size_t(col)] : blank;
        const StyleKey key{cell.foreground, cell.background, cell.attrs};
        if (!p.hasLast || !(key == p.lastKey)) {
            auto it = p.looks.constFind(key);
            if (it == p.looks.cend()) {
                TextStyle style;
                style.foreground = cell.foreground;
                style.background = cell.background;
                style.bold = cell.attrs & TerminalScreen::Bold;
                style.italic = cell.attrs & TerminalScreen::Italic;
                style.underline = cell.attrs & TerminalScreen::Underline;
                style.reverse = cell.attrs & TerminalScreen::Reverse;
                const Look look = m_looks.lookFor(style, c.text, c.base);
                CellLook made;
                made.foreground = look.foreground.rgb();
                made.hasBackground = look.background.isValid();
                made.background = made.hasBackground ? look.background.rgb() : c.base.rgb();
                made.face = quint8((look.bold ? 1 : 0) | (look.italic ? 2 : 0));
                made.underline = look.underline;
                // TextStyle has no strike or conceal, so these two come straight from the cell's
                // attributes.
                made.strike = cell.attrs & TerminalScreen::Strike;
                made.conceal = cell.attrs & TerminalScreen::Conceal;
                it = p.looks.insert(key, made);
            }
            p.lastKey = key;
            p.lastLook = *it;
            p.hasLast = true;
        }
        // A copy, so the selection, match and cursor colours below don't leak into the remembered
        // look.
        CellLook look = p.lastLook;
        // Matches end before their `end` column: one over columns 3 to 5 has end 6 and is passed
        // at column 6. The index only moves forward, which relies on the matches coming in column
        // order.
        while (firstMatch < lastMatch && m_find.at(firstMatch).end <= col)
            ++firstMatch;
        // The selection wins over a match, and the cursor is applied after both, so it reverses
        // whichever colours are showing.
        if (col >= selFrom && col < selTo) {
            look.foreground = c.selectionText.rgb();
            look.background = c.selectionBack.rgb();
            look.hasBackground = true;
        } else if (firstMatch < lastMatch && m_find.at(firstMatch).begin <= col) {
            const bool current = m_find.at(firstMatch) == m_current;
            look.foreground = c.matchText.rgb();
            look.background = (current ? c.currentMatch : c.match).rgb();
            look.hasBackground = true;
        }
        if (p.cursorBlock && serial == p.cursorRow && col == p.cursorColumn) {
            // A block: the cell drawn reversed (its background is the view's where it has none).
            std::swap(look.foreground, look.background);
            // Needed where the cell had no background: the fill pass would otherwise skip it and
            // leave the character in the base colour on nothing.
            look.hasBackground = true;
        }
        p.row[size_t(col)] = look;
    }

    const qreal x0 = p.area.left();
    const qreal w = m_cellWidth;
    // Backgrounds: one rectangle for each run of one colour.
    for (int col = 0; col < columns;) {
        const CellLook &look = p.row[size_t(col)];
        int end = col + 1;
        while (end < columns && p.row[size_t(end)].hasBackground == look.hasBackground &&
               p.row[size_t(end)].background == look.background)
            ++end;
        if (look.hasBackground)
            painter.fillRect(QRectF(x0 + col * w, y, (end - col) * w, m_cellHeight),
                             QColor(look.background));
        col = end;
    }
    // Text: one glyph run for each run of one look, each glyph at its cell.
    const qreal baseline = y + m_ascent;
    p.lone.clear();
    // The first cell always matches its own look, so each round moves on by at least one column.
    for (int col = 0; col < columns;) {
        const CellLook &look = p.row[size_t(col)];
        int end = col;
        p.glyphs.resize(0);
        p.positions.resize(0);
        const QRawFont &raw = rawFont(look.face);
        for (; end < columns && p.row[size_t(end)].sameText(look); ++end) {
            // Skipped cells stay part of the run: they add no glyph, but an underline or strike
            // still passes through them.
            if (size_t(end) >= cells.size() || p.row[size_t(end)].conceal)
                continue;
            const TerminalScreen::Cell &cell = cells[size_t(end)];
            if (cell.width == 0 || cell.ch <= U' ')
                continue;
            const quint32 glyph = glyphFor(raw, cell.ch, look.face);
            if (glyph == 0) {
                p.lone.push_back({end, cell.ch, look});
                continue;
            }
            p.glyphs.append(glyph);
            // Placed by column, not by the font's advances, so rounding can't add up along the
            // row: with cells 8 wide, column 5 starts at x0 + 40. The y is 0 because the run is
            // drawn from the baseline.
            p.positions.append(QPointF(x0 + end * w, 0));
        }
        if (!p.glyphs.isEmpty() || look.underline || look.strike) {
            painter.setPen(QColor(look.foreground));
            if (!p.glyphs.isEmpty()) {
                QGlyphRun run;
                run.setRawFont(raw);
                run.setGlyphIndexes(p.glyphs);
                run.setPositions(p.positions);
                painter.drawGlyphRun(QPointF(0, baseline), run);
            }
            // Lines drawn across the whole run, blanks too, as a terminal underlines them.
            if (look.underline) {
                // At least one unit below the baseline, even if the font reports less.
                const qreal uy = baseline + qMax(1.0, raw.underlinePosition());
                painter.drawLine(QPointF(x0 + col * w, uy), QPointF(x0 + end * w, uy));
            }
            if (look.strike) {
                const qreal sy = baseline - raw.xHeight() / 2;
                painter.drawLine(QPointF(x0 + col * w, sy), QPointF(x0 + end * w, sy));
            }
        }
        col = end;
    }
    if (!p.lone.empty()) {
        QFont f = font();
        for (const Paint::Lone &lone : p.lone) {
            f.setBold(lone.look.face & 1);
            f.setItalic(lone.look.face & 2);
            painter.setFont(f);
            painter.setPen(QColor(lone.look.foreground));
            const char32_t one[1] = {lone.ch};
            painter.drawText(QPointF(x0 + lone.column * w, baseline), QString::fromUcs4(one, 1));
        }
    }
}

// Copies the visible rows out under the screen's lock, then draws from the copies with the lock
// released.
void TerminalView::paintEvent(QPaintEvent *event)
{
    m_repaint.painted();
    // Told of a change since the refresh: the next one is asked for (it comes after the
    // throttle's interval).
    if (std::exchange(m_lookAfterPaint, false))
        screenChanged();
    catchUp();
    QFrame::paintEvent(event);
    QPainter painter(this);
    Paint p;
    p.area = gridArea();
    p.colours = colours();
    QRectF clip = p.area;
    // The lower of the two top edges, so a row reaching above the reading area is cut there.
    clip.setTop(qMax(p.area.top(), qreal(readingArea().top())));
    painter.setClipRect(clip.intersected(QRectF(event->rect())));
    // What is drawn is read at once, so the feed waits only for that, not for the drawing.
    bool showCursor = false;
    qint64 top = 0;
    int rows = 0;
    std::vector<bool> kept;
    {
        const TerminalScreen::Lock lock(m_screen);
        const QPoint cursor = m_screen.cursor();
        showCursor = m_screen.cursorVisible();
        if (showCursor) {
            // Turns the cursor's screen row into a serial: with the screen's top at 100 and the
            // cursor in row 5, it is 105.
            p.cursorRow = m_screen.screenTop() + cursor.y();
            p.cursorColumn = cursor.x();
            p.cursorBlock = hasFocus();
        }
        top = topRow();
        rows = m_screen.rows();
        p.columns = m_screen.columns();
        // Only grows, and lives on between paints, so the rows' buffers are reused.
        if (m_paintRows.size() < size_t(rows))
            m_paintRows.resize(size_t(rows));
        kept.assign(size_t(rows), false);
        for (int i = 0; i < rows; ++i) {
            const qint64 serial = top + i;
            // Counted up from the bottom, so spare height is left above the first row. With 24
            // rows of 20 and the bottom at 490, row 0 starts at 10 and row 23 at 470.
            const qreal y = p.area.bottom() - qreal(rows - i) * m_cellHeight;
            std::vector<TerminalScreen::Cell> &cells = m_paintRows[size_t(i)];
            cells.clear();
            // Rows wholly above the clip, or with serials outside the lines the screen holds, are
            // neither read nor drawn.
            kept[size_t(i)] = y + m_cellHeight > clip.top() && serial < m_screen.endRow() &&
                              serial >= m_screen.firstRow();
            if (kept[size_t(i)])
                m_screen.readRow(serial, cells);
        }
    }
    for (int i = 0; i < rows; ++i) {
        const qint64 serial = top + i;
        const qreal y = p.area.bottom() - qreal(rows - i) * m_cellHeight;
        if (!kept[size_t(i)])
            continue;
        paintRow(painter, p, serial, y, m_paintRows[size_t(i)]);
    }
    // Without the keyboard the cursor is an outline: what is typed now goes elsewhere.
    if (showCursor && !p.cursorBlock && p.cursorRow >= top && p.cursorRow < top + rows) {
        // The same formula as for the rows, with i = cursorRow - top.
        const qreal y = p.area.bottom() - qreal(top + rows - p.cursorRow) * m_cellHeight;
        painter.setPen(p.colours.text);
        painter.setBrush(Qt::NoBrush);
        // Half a unit in on each side, so the one-wide outline stays within the cell.
        painter.drawRect(QRectF(p.area.left() + p.cursorColumn * m_cellWidth + 0.5, y + 0.5,
                                m_cellWidth - 1, m_cellHeight - 1));
    }
    // The frame lies outside the grid's clip.
    painter.setClipping(false);
    paintFrame(painter);
    // Queued, so it runs from the event loop once this paint has returned, not in the middle of
    // it.
    if (!isFollowing() || !m_find.needle().isEmpty())
        QMetaObject::invokeMethod(this, &TerminalView::syncOverlays, Qt::QueuedConnection);
}

} // namespace Tervane
