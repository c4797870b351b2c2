#include "view/TerminalScreenPrivate.h"

namespace Tervane {

namespace {

TerminalColour toColour(const VTermColor &colour, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return TerminalColour::indexed(colour.indexed.idx);
    return TerminalColour::fromRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// Written in place: a flood converts a row of them per line.
void toCell(const VTermScreenCell &in, TerminalScreen::Cell &out)
{
    // libvterm marks the right half of a wide character with a character of all ones.
    if (in.chars[0] == uint32_t(-1)) {
        out.ch = 0;
        out.width = 0;
    } else {
        out.ch = in.chars[0];
        out.width = in.width == 2 ? 2 : 1;
    }
    out.foreground = toColour(in.fg, true);
    out.background = toColour(in.bg, false);
    quint8 attrs = 0;
    if (in.attrs.bold)
        attrs |= TerminalScreen::Bold;
    if (in.attrs.underline)
        attrs |= TerminalScreen::Underline;
    if (in.attrs.italic)
        attrs |= TerminalScreen::Italic;
    if (in.attrs.reverse)
        attrs |= TerminalScreen::Reverse;
    if (in.attrs.strike)
        attrs |= TerminalScreen::Strike;
    if (in.attrs.blink)
        attrs |= TerminalScreen::Blink;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    if (in.attrs.conceal)
        attrs |= TerminalScreen::Conceal; // SGR 8, which libvterm 0.1 drops
#endif
    out.attrs = attrs;
}

// Whether a cell is a blank of the default look, as the scrollback drops at a row's end.
bool isPlainBlank(const VTermScreenCell &cell)
{
    if ((cell.chars[0] != 0 && cell.chars[0] != U' ') || cell.width != 1)
        return false;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
        return false;
    const VTermScreenCellAttrs &a = cell.attrs;
    bool plain = !a.bold && !a.underline && !a.italic && !a.reverse && !a.strike && !a.blink;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    plain = plain && !a.conceal;
#endif
    return plain;
}

} // namespace

TerminalScreen::Private::Private(int rows_, int columns_)
    : rows(qMax(1, rows_)), columns(qMax(MinColumns, columns_))
{
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Private::onOutput, this);
    state = vterm_obtain_state(vt);
    screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.damage = &Private::onDamage;
        c.moverect = &Private::onMoveRect;
        c.movecursor = &Private::onMoveCursor;
        c.settermprop = &Private::onTermProp;
        c.sb_pushline = &Private::onPushLine;
        c.sb_popline = &Private::onPopLine;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
        c.sb_clear = &Private::onClearScrollback; // ESC[3J, which libvterm 0.1 ignores
#endif
        return c;
    }();
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    // Every cell as it changes: the wrap tracking needs each glyph's place in order.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
    resetRows();
    vterm_screen_reset(screen, 1);
}

TerminalScreen::Private::~Private()
{
    vterm_free(vt);
}

void TerminalScreen::Private::resetRows()
{
    continues.assign(size_t(rows), false);
    otherContinues.assign(size_t(rows), false);
    waitingRow = -1;
    pushIndex = 0;
}

int TerminalScreen::Private::onDamage(VTermRect rect, void *user)
{
    static_cast<Private *>(user)->damaged(rect);
    return 1;
}

void TerminalScreen::Private::damaged(VTermRect rect)
{
    changed = true;
    if (resizing)
        return; // the marks are laid anew once the size is set
    const int marked = int(continues.size());
    const bool glyph = rect.end_row == rect.start_row + 1 && rect.end_col - rect.start_col <= 2;
    if (glyph && waitingRow >= 0 && waitingRow < marked && rect.start_col == 0 &&
        rect.start_row == waitingRow + 1)
        continues[size_t(waitingRow)] = true;
    if (rect.end_col >= columns) {
        for (int row = qMax(0, rect.start_row); row < qMin(marked, rect.end_row); ++row)
            continues[size_t(row)] = false;
    }
    // A glyph that ends at or next to the last column leaves the cursor on it: the next glyph
    // may wrap (a wide one wraps from the column before the last). Only a glyph moves the wait:
    // the erase of a scroll that wraps comes in between.
    if (glyph)
        waitingRow = rect.end_col >= columns - 1 ? rect.start_row : -1;
}

int TerminalScreen::Private::onMoveRect(VTermRect dest, VTermRect src, void *user)
{
    Private *d = static_cast<Private *>(user);
    d->changed = true;
    d->pushIndex = 0;
    const int shift = dest.start_row - src.start_row;
    const int marked = int(d->continues.size());
    if (!d->resizing && shift != 0 && src.start_row >= 0 && src.end_row <= marked &&
        dest.start_row >= 0 && dest.end_row <= marked && dest.start_col == 0 &&
        dest.end_col >= d->columns) {
        // Rows move as a block: their wrap marks go with them.
        std::vector<bool> moved(d->continues.begin() + src.start_row,
                                d->continues.begin() + src.end_row);
        std::copy(moved.begin(), moved.end(), d->continues.begin() + dest.start_row);
        if (d->waitingRow >= src.start_row && d->waitingRow < src.end_row)
            d->waitingRow += shift;
        else if (d->waitingRow >= dest.start_row && d->waitingRow < dest.end_row)
            d->waitingRow = -1;
    }
    return 1;
}

int TerminalScreen::Private::onMoveCursor(VTermPos pos, VTermPos, int, void *user)
{
    Private *d = static_cast<Private *>(user);
    d->changed = true;
    // From the last column the next glyph wraps; from anywhere else it does not.
    d->waitingRow = pos.col == d->columns - 1 ? pos.row : -1;
    return 1;
}

int TerminalScreen::Private::onTermProp(VTermProp prop, VTermValue *val, void *user)
{
    Private *d = static_cast<Private *>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        d->cursorVisible = val->boolean != 0;
        d->changed = true;
        break;
    case VTERM_PROP_ALTSCREEN:
        if ((val->boolean != 0) != d->altScreen) {
            d->altScreen = val->boolean != 0;
            std::swap(d->continues, d->otherContinues);
            d->continues.resize(size_t(d->rows), false);
            d->waitingRow = -1;
        }
        d->changed = true;
        break;
    default:
        break;
    }
    return 1;
}

int TerminalScreen::Private::onPushLine(int cols, const VTermScreenCell *cells, void *user)
{
    Private *d = static_cast<Private *>(user);
    bool wraps = false;
    if (d->resizing) {
        // Only the main screen pushes rows, shown or not.
        const std::vector<bool> &main = d->altScreen ? d->otherContinues : d->continues;
        const size_t index = d->pushedContinues.size();
        wraps = index < main.size() && main[index];
        d->pushedContinues.push_back(wraps);
    } else {
        const size_t index = size_t(d->pushIndex++);
        wraps = index < d->continues.size() && d->continues[index];
    }
    // A flood pushes a row per line: the blanks after its text are not even converted.
    int count = cols;
    while (count > 0 && isPlainBlank(cells[count - 1]))
        --count;
    d->popBuffer.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        toCell(cells[i], d->popBuffer[size_t(i)]);
    d->scrollback.push(d->popBuffer.data(), count, wraps);
    d->changed = true;
    return 1;
}

int TerminalScreen::Private::onPopLine(int cols, VTermScreenCell *cells, void *user)
{
    Private *d = static_cast<Private *>(user);
    bool wraps = false;
    if (!d->scrollback.popNewest(d->popBuffer, wraps))
        return 0;
    const Cell blank;
    for (int i = 0; i < cols; ++i) {
        const size_t at = size_t(i);
        d->toVTermCell(at < d->popBuffer.size() ? d->popBuffer[at] : blank, cells[i]);
    }
    d->poppedContinues.push_back(wraps);
    d->changed = true;
    return 1;
}

void TerminalScreen::Private::toVTermCell(const Cell &cell, VTermScreenCell &out) const
{
    out = VTermScreenCell{};
    VTermColor defaultForeground;
    VTermColor defaultBackground;
    vterm_state_get_default_colors(state, &defaultForeground, &defaultBackground);
    auto colour = [](const TerminalColour &in, const VTermColor &fallback) {
        VTermColor c = fallback;
        if (in.kind == TerminalColour::Kind::Indexed)
            vterm_color_indexed(&c, in.index);
        else if (in.kind == TerminalColour::Kind::Rgb)
            vterm_color_rgb(&c, quint8(qRed(in.rgb)), quint8(qGreen(in.rgb)),
                            quint8(qBlue(in.rgb)));
        return c;
    };
    out.fg = colour(cell.foreground, defaultForeground);
    out.bg = colour(cell.background, defaultBackground);
    out.chars[0] = cell.width == 0 ? uint32_t(-1) : uint32_t(cell.ch);
    out.width = char(cell.width == 2 ? 2 : 1);
    out.attrs.bold = (cell.attrs & Bold) != 0;
    out.attrs.underline = (cell.attrs & Underline) != 0 ? VTERM_UNDERLINE_SINGLE : 0;
    out.attrs.italic = (cell.attrs & Italic) != 0;
    out.attrs.reverse = (cell.attrs & Reverse) != 0;
    out.attrs.strike = (cell.attrs & Strike) != 0;
    out.attrs.blink = (cell.attrs & Blink) != 0;
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    out.attrs.conceal = (cell.attrs & Conceal) != 0;
#endif
}

void TerminalScreen::Private::onOutput(const char *s, size_t len, void *user)
{
    Private *d = static_cast<Private *>(user);
    (d->capturingKey ? d->keyOut : d->answers).append(s, qsizetype(len));
}

TerminalScreen::TerminalScreen(int rows, int columns) : d(std::make_unique<Private>(rows, columns))
{
}

TerminalScreen::~TerminalScreen() = default;

TerminalScreen::Lock::Lock(const TerminalScreen &screen) : m_screen(screen)
{
    m_screen.d->mutex.lock();
}

TerminalScreen::Lock::~Lock()
{
    m_screen.d->mutex.unlock();
}

QByteArray TerminalScreen::takeAnswers()
{
    const std::lock_guard lock(d->mutex);
    return std::exchange(d->answers, QByteArray());
}

void TerminalScreen::resize(int rows, int columns)
{
    const std::lock_guard lock(d->mutex);
    rows = qMax(1, rows);
    columns = qMax(Private::MinColumns, columns);
    if (rows == d->rows && columns == d->columns)
        return;
    d->resizing = true;
    d->pushedContinues.clear();
    d->poppedContinues.clear();
    vterm_set_size(d->vt, rows, columns);
    vterm_screen_flush_damage(d->screen);
    d->resizing = false;
    // The main screen's rows that stayed keep their marks, below what came back from the
    // scrollback; the alternate screen keeps its top rows. A new width wraps nothing yet.
    std::vector<bool> &main = d->altScreen ? d->otherContinues : d->continues;
    std::vector<bool> &alternate = d->altScreen ? d->continues : d->otherContinues;
    std::vector<bool> marks(d->poppedContinues.rbegin(), d->poppedContinues.rend());
    const size_t kept = std::min(main.size(), d->pushedContinues.size());
    marks.insert(marks.end(), main.begin() + qsizetype(kept), main.end());
    main = std::move(marks);
    for (std::vector<bool> *screenMarks : {&main, &alternate}) {
        screenMarks->resize(size_t(rows), false);
        if (columns != d->columns)
            screenMarks->assign(size_t(rows), false);
    }
    const bool smaller = rows < d->rows || columns < d->columns;
    d->rows = rows;
    d->columns = columns;
    d->waitingRow = -1;
    d->keepCursorInside(smaller);
    vterm_screen_flush_damage(d->screen);
    d->changed = true;
}

int TerminalScreen::rows() const
{
    const std::lock_guard lock(d->mutex);
    return d->rows;
}

int TerminalScreen::columns() const
{
    const std::lock_guard lock(d->mutex);
    return d->columns;
}

void TerminalScreen::setScrollbackLimit(qsizetype rows)
{
    const std::lock_guard lock(d->mutex);
    const qint64 first = d->scrollback.first();
    d->scrollback.setLimit(rows);
    if (d->scrollback.first() != first)
        d->changed = true;
}

qsizetype TerminalScreen::scrollbackLimit() const
{
    const std::lock_guard lock(d->mutex);
    return d->scrollback.limit();
}

qint64 TerminalScreen::firstRow() const
{
    const std::lock_guard lock(d->mutex);
    return d->scrollback.first();
}

qint64 TerminalScreen::screenTop() const
{
    const std::lock_guard lock(d->mutex);
    return d->scrollback.end();
}

void TerminalScreen::readRow(qint64 serial, std::vector<Cell> &cells) const
{
    const std::lock_guard lock(d->mutex);
    if (serial < screenTop()) {
        d->scrollback.read(serial, cells);
        return;
    }
    cells.clear();
    if (serial >= endRow())
        return;
    VTermPos pos{int(serial - screenTop()), 0};
    cells.resize(size_t(d->columns));
    VTermScreenCell cell;
    for (pos.col = 0; pos.col < d->columns; ++pos.col) {
        vterm_screen_get_cell(d->screen, pos, &cell);
        toCell(cell, cells[size_t(pos.col)]);
    }
}

QString TerminalScreen::rowText(qint64 serial) const
{
    const std::lock_guard lock(d->mutex);
    if (serial < screenTop())
        return d->scrollback.text(serial);
    if (serial >= endRow())
        return {};
    std::vector<Cell> cells;
    readRow(serial, cells);
    QString out;
    out.reserve(qsizetype(cells.size()));
    for (const Cell &cell : cells) {
        if (cell.width == 0)
            continue;
        const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
        if (QChar::requiresSurrogates(ch)) {
            out += QChar(QChar::highSurrogate(ch));
            out += QChar(QChar::lowSurrogate(ch));
        } else {
            out += QChar(char16_t(ch));
        }
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

bool TerminalScreen::rowContinues(qint64 serial) const
{
    const std::lock_guard lock(d->mutex);
    if (serial < screenTop())
        return d->scrollback.continues(serial);
    if (serial >= endRow())
        return false;
    return d->continues[size_t(serial - screenTop())];
}

QPoint TerminalScreen::cursor() const
{
    const std::lock_guard lock(d->mutex);
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return QPoint(pos.col, pos.row);
}

bool TerminalScreen::cursorVisible() const
{
    const std::lock_guard lock(d->mutex);
    return d->cursorVisible;
}

bool TerminalScreen::altScreen() const
{
    const std::lock_guard lock(d->mutex);
    return d->altScreen;
}

bool TerminalScreen::takeChanged()
{
    // Asked while a feed is under way on another thread, the answer is yes at once: that feed
    // changes the screen, and the asker need not wait for its slice.
    std::unique_lock lock(d->mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return true;
    return std::exchange(d->changed, false);
}

void TerminalScreen::clear()
{
    const std::lock_guard lock(d->mutex);
    // A reset keeps the alternate screen in use; leaving it first makes the main one current.
    if (d->altScreen) {
        VTermValue off;
        off.boolean = 0;
        vterm_state_set_termprop(d->state, VTERM_PROP_ALTSCREEN, &off);
    }
    // A reset leaves libvterm's parser where it was: CAN ends a sequence or string the device
    // left unfinished, so that what comes next is not read as its end.
    d->heldBack.clear();
    vterm_input_write(d->vt, "\x18", 1);
    vterm_screen_reset(d->screen, 1);
    vterm_screen_flush_damage(d->screen);
    d->utf8Waiting = 0;
    d->scrollback.clear();
    d->resetRows();
    d->changed = true;
}

} // namespace Tervane
