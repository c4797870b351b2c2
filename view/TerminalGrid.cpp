/*
 * Keeps the cells of a terminal's main and alternate screens in step with a libvterm state, which
 * reports changes through the callbacks that attach() registers. Glyphs and erasures are written
 * with the current pen into the rows m_current points to. Rows scrolled off the top of the main
 * screen go to the scrollback, and resize() brings them back when the grid grows. m_waitingRow
 * remembers the row whose end the cursor has reached, so that the next glyph can mark it as
 * continued. Cells keep their own attributes; the screen-wide reverse is worked in when a row is
 * read or pushed.
 */
#include "view/TerminalGrid.h"

#include <algorithm>
#include <cstdlib>

namespace Tervane {

namespace {

TerminalColour toColour(const VTermColor &colour, bool foreground)
{
    // Tested first, as a default colour in libvterm also carries an indexed or RGB value and would
    // otherwise be taken for a colour the device chose.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return TerminalColour::indexed(colour.indexed.idx);
    return TerminalColour::fromRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

void setAttr(quint8 &attrs, quint8 bit, bool on)
{
    attrs = on ? quint8(attrs | bit) : quint8(attrs & ~bit);
}

} // namespace

TerminalGrid::TerminalGrid(VTermState *state, TerminalScrollback &scrollback, int rows, int columns)
    : m_state(state), m_scrollback(scrollback), m_rows(rows), m_columns(columns)
{
    const Row empty{std::vector<Cell>(size_t(columns)), false};
    m_main.assign(size_t(rows), empty);
    m_alternate.assign(size_t(rows), empty);
}

void TerminalGrid::attach()
{
    // Static because libvterm keeps the pointer to this table and does not copy it. It keeps
    // `this` as well, so the grid must stay at its address while the state can call back.
    static const VTermStateCallbacks callbacks = [] {
        VTermStateCallbacks c{};
        c.putglyph = &TerminalGrid::onPutGlyph;
        c.movecursor = &TerminalGrid::onMoveCursor;
        c.scrollrect = &TerminalGrid::onScrollRect;
        c.moverect = &TerminalGrid::onMoveRect;
        c.erase = &TerminalGrid::onErase;
        c.initpen = &TerminalGrid::onInitPen;
        c.setpenattr = &TerminalGrid::onSetPenAttr;
        c.settermprop = &TerminalGrid::onTermProp;
        c.bell = &TerminalGrid::onBell;
        c.resize = &TerminalGrid::onResize;
        c.setlineinfo = &TerminalGrid::onLineInfo;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
        c.sb_clear = &TerminalGrid::onClearScrollback; // ESC[3J, which libvterm 0.1 ignores
#endif
        return c;
    }();
    vterm_state_set_callbacks(m_state, &callbacks, this);
}

void TerminalGrid::readRow(int row, std::vector<Cell> &out) const
{
    const std::vector<Cell> &cells = (*m_current)[size_t(row)].cells;
    out.assign(cells.begin(), cells.end());
    const size_t count = out.size();
    for (size_t c = 0; c < count; ++c) {
        Cell &cell = out[c];
        cell.attrs &= quint8(~Protected);
        if (m_reverseScreen)
            cell.attrs ^= TerminalScreen::Reverse;
        // A wide character whose right half was written over reads as a narrow one.
        if (cell.width != 0)
            cell.width = c + 1 < count && cells[c + 1].width == 0 ? 2 : 1;
    }
}

void TerminalGrid::forgetWraps()
{
    for (std::vector<Row> *screen : {&m_main, &m_alternate})
        for (Row &row : *screen)
            row.continues = false;
    m_waitingRow = -1;
}

TerminalGrid::Cell TerminalGrid::blank() const
{
    // An erased cell keeps the pen's colours and attributes, so erasing with a coloured background
    // paints that background.
    Cell cell = m_pen;
    cell.ch = 0;
    cell.width = 1;
    return cell;
}

bool TerminalGrid::rowIsEmpty(const Row &row) const
{
    // The right half of a wide character also has ch 0, but its width of 0 makes it count as
    // content. Colours do not count: a painted blank is empty.
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const Cell &cell) { return cell.ch == 0 && cell.width != 0; });
}

void TerminalGrid::clip(VTermRect &rect) const
{
    rect.start_row = std::clamp(rect.start_row, 0, m_rows);
    // Clamped from the start already clamped, so a rectangle wholly outside becomes empty, not
    // negative: on 24 rows, 30 to 40 becomes 24 to 24.
    rect.end_row = std::clamp(rect.end_row, rect.start_row, m_rows);
    rect.start_col = std::clamp(rect.start_col, 0, m_columns);
    rect.end_col = std::clamp(rect.end_col, rect.start_col, m_columns);
}

// Every character of a flood comes by here: the common case (one character, no combining mark,
// one column) takes the fewest steps.
inline void TerminalGrid::putGlyph(const VTermGlyphInfo &info, VTermPos pos)
{
    m_changed = true;
    const uint32_t *chars = info.chars;
    m_lastGlyph[0] = chars[0];
    if (chars[0] != 0 && chars[1] != 0) {
        int k = 1;
        for (; k < VTERM_MAX_CHARS_PER_CELL && chars[k] != 0; ++k)
            m_lastGlyph[k] = chars[k];
        // k can reach VTERM_MAX_CHARS_PER_CELL, so the array needs one entry more than that for
        // the closing zero.
        m_lastGlyph[k] = 0;
    } else {
        m_lastGlyph[1] = 0;
    }
    const int width = info.width;
    m_lastGlyphWidth = width;
    if (pos.row < 0 || pos.row >= m_rows || pos.col < 0 || pos.col >= m_columns)
        return;
    std::vector<Row> &screen = *m_current;
    Row &row = screen[size_t(pos.row)];
    Cell *cells = row.cells.data();
    Cell &cell = cells[pos.col];
    cell = m_pen;
    // The cell holds the first character alone; combining marks are kept in m_lastGlyph.
    cell.ch = chars[0];
    if (info.protected_cell) {
        cell.attrs |= Protected;
        // From now on pushes to the scrollback and selective erasures take the slower path that
        // looks at each cell's flag.
        m_anyProtected = true;
    }
    if (width > 1) {
        cell.width = 2;
        for (int col = pos.col + 1; col < pos.col + width && col < m_columns; ++col) {
            cells[col].ch = 0;
            cells[col].width = 0;
        }
    } else {
        cell.width = 1;
    }
    const int end = pos.col + width;
    // A glyph in the first column right below the waiting row is the wrap itself. On 80 columns, a
    // glyph ending at column 80 of row 4 makes row 4 wait, and the next one at row 5, column 0
    // marks row 4 as continued.
    if (m_waitingRow >= 0 && pos.col == 0 && pos.row == m_waitingRow + 1)
        screen[size_t(m_waitingRow)].continues = true;
    if (end >= m_columns)
        row.continues = false;
    // A glyph that ends at or next to the last column leaves the cursor on it: the next glyph
    // may wrap (a wide one wraps from the column before the last).
    m_waitingRow = end >= m_columns - 1 ? pos.row : -1;
}

int TerminalGrid::onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    static_cast<TerminalGrid *>(user)->putGlyph(*info, pos);
    return 1;
}

// A carriage return reports column 0 here and ends the wait, so a line that just fills the row and
// then breaks is not taken for a wrapped one.
int TerminalGrid::onMoveCursor(VTermPos pos, VTermPos, int, void *user)
{
    TerminalGrid *grid = static_cast<TerminalGrid *>(user);
    grid->m_changed = true;
    // From the last column the next glyph wraps; from anywhere else it does not.
    grid->m_waitingRow = pos.col == grid->m_columns - 1 ? pos.row : -1;
    return 1;
}

int TerminalGrid::onScrollRect(VTermRect rect, int downward, int rightward, void *user)
{
    TerminalGrid *grid = static_cast<TerminalGrid *>(user);
    grid->m_changed = true;
    grid->clip(rect);
    // Full-width scrolls move whole rows, with their wrap marks, and can feed the scrollback.
    // Others are split by vterm_scroll_rect into calls of the move and erase callbacks. Returning
    // 1 keeps libvterm from doing the scroll a second time.
    if (rightward == 0 && rect.start_col == 0 && rect.end_col == grid->m_columns)
        grid->scrollRows(rect.start_row, rect.end_row, downward);
    else
        vterm_scroll_rect(rect, downward, rightward, &TerminalGrid::onMoveRect,
                          &TerminalGrid::onErase, user);
    return 1;
}

void TerminalGrid::scrollRows(int top, int bottom, int count)
{
    const int height = bottom - top;
    if (count == 0 || height <= 0)
        return;
    // A larger count would put the iterators below outside the region. Nothing stays in view then,
    // so the region is just erased.
    if (std::abs(count) >= height) {
        erase({top, bottom, 0, m_columns}, false);
        return;
    }
    std::vector<Row> &screen = *m_current;
    const auto first = screen.begin() + top;
    const auto last = screen.begin() + bottom;
    // The rows that move take the wait with them; one written over loses it.
    if (count > 0) {
        if (top == 0 && !altScreen()) {
            // Pushed before the rotation, while these rows still hold their text, and from the top
            // down, so the oldest goes first.
            for (int row = 0; row < count; ++row)
                pushToScrollback(screen[size_t(row)]);
        }
        // A wrap on the bottom row scrolls before its glyph arrives: row 23 of 24 waits, a scroll
        // by 1 makes that row 22, and the glyph at row 23, column 0 then marks the right row.
        if (m_waitingRow >= top + count && m_waitingRow < bottom)
            m_waitingRow -= count;
        else if (m_waitingRow >= top && m_waitingRow < bottom - count)
            m_waitingRow = -1;
        // Rotating swaps the rows' buffers and copies no cells. The rows that left at the top come
        // round to the bottom, where the erasure blanks them and ends their wraps.
        std::rotate(first, first + count, last);
        erase({bottom - count, bottom, 0, m_columns}, false);
    } else {
        const int n = -count;
        if (m_waitingRow >= top && m_waitingRow < bottom - n)
            m_waitingRow += n;
        else if (m_waitingRow >= top + n && m_waitingRow < bottom)
            m_waitingRow = -1;
        std::rotate(first, last - n, last);
        erase({top, top + n, 0, m_columns}, false);
    }
}

void TerminalGrid::pushToScrollback(const Row &row)
{
    // Without reverse mode or protected cells a row is already as it is shown and goes out without
    // a copy.
    if (!m_reverseScreen && !m_anyProtected) {
        m_scrollback.push(row.cells.data(), int(row.cells.size()), row.continues);
        return;
    }
    m_pushBuffer.assign(row.cells.begin(), row.cells.end());
    for (Cell &cell : m_pushBuffer) {
        cell.attrs &= quint8(~Protected);
        if (m_reverseScreen)
            cell.attrs ^= TerminalScreen::Reverse;
    }
    m_scrollback.push(m_pushBuffer.data(), int(m_pushBuffer.size()), row.continues);
}

int TerminalGrid::onMoveRect(VTermRect dest, VTermRect src, void *user)
{
    static_cast<TerminalGrid *>(user)->moveCells(dest, src);
    return 1;
}

void TerminalGrid::moveCells(VTermRect dest, VTermRect src)
{
    m_changed = true;
    clip(dest);
    clip(src);
    const int rows = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int cols = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (rows <= 0 || cols <= 0)
        return;
    std::vector<Row> &screen = *m_current;
    // Rows in the order that reads each source before it is written over.
    const bool down = dest.start_row > src.start_row;
    for (int i = 0; i < rows; ++i) {
        // Moving rows 0 to 4 down by one starts with row 4, as starting with row 0 would overwrite
        // row 1 before it is read.
        const int k = down ? rows - 1 - i : i;
        const std::vector<Cell> &from = screen[size_t(src.start_row + k)].cells;
        // Copied out first, since source and destination may overlap within one row.
        m_popBuffer.assign(from.begin() + src.start_col, from.begin() + src.start_col + cols);
        std::copy(m_popBuffer.begin(), m_popBuffer.end(),
                  screen[size_t(dest.start_row + k)].cells.begin() + dest.start_col);
    }
}

int TerminalGrid::onErase(VTermRect rect, int selective, void *user)
{
    static_cast<TerminalGrid *>(user)->erase(rect, selective != 0);
    return 1;
}

void TerminalGrid::erase(VTermRect rect, bool selective)
{
    m_changed = true;
    clip(rect);
    const Cell cleared = blank();
    std::vector<Row> &screen = *m_current;
    for (int r = rect.start_row; r < rect.end_row; ++r) {
        Row &row = screen[size_t(r)];
        const auto begin = row.cells.begin() + rect.start_col;
        const auto end = row.cells.begin() + rect.end_col;
        // With no protected cell the plain fill gives the same result faster.
        if (selective && m_anyProtected)
            std::replace_if(
                begin, end, [](const Cell &cell) { return (cell.attrs & Protected) == 0; },
                cleared);
        else
            std::fill(begin, end, cleared);
        if (rect.end_col >= m_columns)
            row.continues = false;
    }
}

int TerminalGrid::onInitPen(void *)
{
    return 1; // the state sets every attribute of the pen next
}

int TerminalGrid::onSetPenAttr(VTermAttr attr, VTermValue *val, void *user)
{
    Cell &pen = static_cast<TerminalGrid *>(user)->m_pen;
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setAttr(pen.attrs, TerminalScreen::Bold, val->boolean != 0);
        break;
    case VTERM_ATTR_UNDERLINE:
        // A number, not a flag: every underline style but none is drawn as the one underline.
        setAttr(pen.attrs, TerminalScreen::Underline, val->number != 0);
        break;
    case VTERM_ATTR_ITALIC:
        setAttr(pen.attrs, TerminalScreen::Italic, val->boolean != 0);
        break;
    case VTERM_ATTR_BLINK:
        setAttr(pen.attrs, TerminalScreen::Blink, val->boolean != 0);
        break;
    case VTERM_ATTR_REVERSE:
        setAttr(pen.attrs, TerminalScreen::Reverse, val->boolean != 0);
        break;
    case VTERM_ATTR_STRIKE:
        setAttr(pen.attrs, TerminalScreen::Strike, val->boolean != 0);
        break;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    case VTERM_ATTR_CONCEAL: // SGR 8, which libvterm 0.1 drops
        setAttr(pen.attrs, TerminalScreen::Conceal, val->boolean != 0);
        break;
#endif
    case VTERM_ATTR_FOREGROUND:
        pen.foreground = toColour(val->color, true);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.background = toColour(val->color, false);
        break;
    default:
        break; // fonts and the like: not shown
    }
    return 1;
}

int TerminalGrid::onTermProp(VTermProp prop, VTermValue *val, void *user)
{
    TerminalGrid *grid = static_cast<TerminalGrid *>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        grid->m_cursorVisible = val->boolean != 0;
        grid->m_changed = true;
        break;
    case VTERM_PROP_ALTSCREEN:
        // The state erases the alternate screen as it goes in.
        if ((val->boolean != 0) != grid->altScreen()) {
            // Both screens keep their cells and just the pointer changes, so the main screen
            // returns as it was left. The waiting row belonged to the other screen and is
            // forgotten.
            grid->m_current = val->boolean != 0 ? &grid->m_alternate : &grid->m_main;
            grid->m_waitingRow = -1;
        }
        grid->m_changed = true;
        break;
    case VTERM_PROP_REVERSE:
        grid->m_reverseScreen = val->boolean != 0;
        grid->m_changed = true;
        break;
    default:
        break;
    }
    // libvterm stores a new property value only when this returns nonzero, so properties not used
    // here are accepted too.
    return 1;
}

int TerminalGrid::onBell(void *)
{
    return 1;
}

#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
int TerminalGrid::onResize(int rows, int columns, VTermStateFields *fields, void *user)
{
    fields->pos.row += static_cast<TerminalGrid *>(user)->resize(rows, columns);
    return 1;
}

int TerminalGrid::onClearScrollback(void *user)
{
    TerminalGrid *grid = static_cast<TerminalGrid *>(user);
    grid->m_scrollback.clear();
    grid->m_changed = true;
    return 1;
}
#else
int TerminalGrid::onResize(int rows, int columns, VTermPos *delta, void *user)
{
    delta->row += static_cast<TerminalGrid *>(user)->resize(rows, columns);
    return 1;
}
#endif

// Returns how many rows the content moved, positive for down. The callbacks pass this on to the
// cursor's row, so that the cursor stays on its text.
int TerminalGrid::resize(int rows, int columns)
{
    m_changed = true;
    m_waitingRow = -1;
    int moved = 0;
    const bool alternate = altScreen();
    // Fewer rows on the main screen: the rows above the cursor that would not fit go to the
    // scrollback, unless the rows below it that are cut off are empty.
    if (!alternate && rows < m_rows) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        // Looks up from the bottom for the last row in use. From 24 to 20 rows with the cursor on
        // row 22 and row 23 empty, firstBlank is 23: three rows go to the scrollback and the
        // cursor ends on row 19.
        int row = m_rows - 1;
        for (; row >= rows; --row) {
            if (!rowIsEmpty(m_main[size_t(row)]) || cursor.row == row)
                break;
        }
        const int firstBlank = row + 1;
        if (firstBlank > rows) {
            scrollRows(0, m_rows, firstBlank - rows);
            moved -= firstBlank - rows;
        }
    }
    const Cell cleared = blank();
    for (std::vector<Row> *screen : {&m_main, &m_alternate}) {
        screen->resize(size_t(rows), Row{std::vector<Cell>(size_t(columns), cleared), false});
        for (Row &row : *screen) {
            row.cells.resize(size_t(columns), cleared);
            // A new width wraps nothing yet.
            if (columns != m_columns)
                row.continues = false;
        }
    }
    // Taken before m_rows changes. m_rows must be new before the loop below, because scrollRows()
    // and erase() work within it.
    const int grown = rows - m_rows;
    m_rows = rows;
    m_columns = columns;
    // More rows on the main screen: the newest scrollback rows come back above.
    for (int left = grown; !alternate && left > 0; --left) {
        bool continues = false;
        if (!m_scrollback.popNewest(m_popBuffer, continues))
            break;
        // Makes room at the top by dropping a blank row added at the bottom. Growing by 5 with 3
        // rows in the scrollback brings back 3 and leaves 2 blank below. This call must not touch
        // m_popBuffer, which is copied next.
        scrollRows(0, m_rows, -1);
        Row &top = m_main.front();
        for (size_t c = 0; c < top.cells.size(); ++c) {
            Cell &cell = top.cells[c];
            // The row may have been pushed at another width: a shorter one is filled up with
            // default cells, a longer one is cut.
            cell = c < m_popBuffer.size() ? m_popBuffer[c] : Cell{};
            // Kept as it was shown: the screen's reverse mode is taken out again.
            if (m_reverseScreen)
                cell.attrs ^= TerminalScreen::Reverse;
        }
        top.continues = continues;
        ++moved;
    }
    return moved;
}

int TerminalGrid::onLineInfo(int row, const VTermLineInfo *newinfo, const VTermLineInfo *oldinfo,
                             void *user)
{
    TerminalGrid *grid = static_cast<TerminalGrid *>(user);
    if (newinfo->doublewidth == oldinfo->doublewidth &&
        newinfo->doubleheight == oldinfo->doubleheight)
        return 1;
    grid->m_changed = true;
    if (row < 0 || row >= grid->m_rows)
        return 1;
    Row &line = (*grid->m_current)[size_t(row)];
    // On 80 columns, columns 40 to 79 are cleared.
    if (newinfo->doublewidth) {
        // A double-width row shows half the columns: the right half is cleared.
        std::fill(line.cells.begin() + grid->m_columns / 2, line.cells.end(), grid->blank());
    } else {
        line.continues = false;
    }
    return 1;
}

} // namespace Tervane
