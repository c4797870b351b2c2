#pragma once

#include "view/TerminalScreen.h"
#include "view/TerminalScrollback.h"

#include <utility>
#include <vector>
#include <vterm.h>

namespace Tervane {

// The cells of the terminal's screen, kept from what libvterm's state layer reports: glyphs,
// erases, scrolls and moves, the pen, the alternate screen, resizes. libvterm does all of the
// emulation; this keeps its result in rows that a scroll moves as a whole, so a flood costs a
// row per line, not a screen, and a row scrolled off the top goes to the scrollback as it is.
//
// libvterm 0.1 keeps no record of which rows wrapped, so it is followed here: with the cursor at
// a row's last column, a glyph at the first column of the next row before the cursor moved is
// the wrap. The mark lives in the row and moves with it.
class TerminalGrid {
public:
    using Cell = TerminalScreen::Cell;
    struct Row {
        std::vector<Cell> cells;
        bool continues = false;
    };

    TerminalGrid(VTermState *state, TerminalScrollback &scrollback, int rows, int columns);
    TerminalGrid(const TerminalGrid &) = delete;
    TerminalGrid &operator=(const TerminalGrid &) = delete;

    // Makes this grid the state's screen: every report of the state comes here from now on.
    void attach();

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool altScreen() const { return m_current == &m_alternate; }
    bool cursorVisible() const { return m_cursorVisible; }

    // Screen row `row` (0 at the top) as a view reads it: wide characters' widths settled, the
    // screen's reverse mode applied.
    void readRow(int row, std::vector<Cell> &out) const;
    bool rowContinues(int row) const { return (*m_current)[size_t(row)].continues; }

    // The characters of the last glyph written (a base and its combining marks, 0 after the
    // last) and its width, 0 before any.
    const uint32_t *lastGlyph() const { return m_lastGlyph; }
    int lastGlyphWidth() const { return m_lastGlyphWidth; }

    void markChanged() { m_changed = true; }
    bool takeChanged() { return std::exchange(m_changed, false); }
    // Every wrap mark off and nothing waiting to wrap, as after a reset.
    void forgetWraps();

private:
    // Marks a glyph written with DECSCA protection: a selective erase leaves it.
    static constexpr quint8 Protected = 0x80;

    static int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user);
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user);
    static int onScrollRect(VTermRect rect, int downward, int rightward, void *user);
    static int onMoveRect(VTermRect dest, VTermRect src, void *user);
    static int onErase(VTermRect rect, int selective, void *user);
    static int onInitPen(void *user);
    static int onSetPenAttr(VTermAttr attr, VTermValue *val, void *user);
    static int onTermProp(VTermProp prop, VTermValue *val, void *user);
    static int onBell(void *user);
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    static int onResize(int rows, int columns, VTermStateFields *fields, void *user);
    static int onClearScrollback(void *user);
#else
    static int onResize(int rows, int columns, VTermPos *delta, void *user);
#endif
    static int onLineInfo(int row, const VTermLineInfo *newinfo, const VTermLineInfo *oldinfo,
                          void *user);

    void putGlyph(const VTermGlyphInfo &info, VTermPos pos);
    // Scrolls whole rows [top, bottom) up by `count` (down when negative): the rows move, and
    // those leaving the top of the main screen go to the scrollback.
    void scrollRows(int top, int bottom, int count);
    void moveCells(VTermRect dest, VTermRect src);
    void erase(VTermRect rect, bool selective);
    // Re-lays both screens on a new grid; returns how far the cursor's row moves.
    int resize(int rows, int columns);
    void pushToScrollback(const Row &row);
    // A blank cell as an erase leaves it: the pen's colours and looks.
    Cell blank() const;
    bool rowIsEmpty(const Row &row) const;
    void clip(VTermRect &rect) const;

    VTermState *m_state;
    TerminalScrollback &m_scrollback;
    int m_rows;
    int m_columns;
    std::vector<Row> m_main;
    std::vector<Row> m_alternate;
    std::vector<Row> *m_current = &m_main;
    Cell m_pen;
    bool m_reverseScreen = false;
    bool m_cursorVisible = true;
    bool m_changed = true;
    bool m_anyProtected = false; // whether a cell may carry Protected
    int m_waitingRow = -1;       // the row with the cursor at its last column
    uint32_t m_lastGlyph[VTERM_MAX_CHARS_PER_CELL + 1] = {};
    int m_lastGlyphWidth = 0;
    std::vector<Cell> m_pushBuffer;
    std::vector<Cell> m_popBuffer;
};

} // namespace Tervane
