/*
 * Runs libvterm behind one recursive mutex and presents scrollback and grid as a single run of
 * rows addressed by serial. Serials below screenTop() are read from the scrollback, the rest up to
 * endRow() from the grid. Bytes libvterm emits come back through onOutput() and wait in a buffer.
 * Resizing, clearing or losing scrollback rows marks the grid changed, which takeChanged()
 * reports.
 */
#include "view/TerminalScreenPrivate.h"

namespace Tervane {

namespace {

VTerm *newTerminal(int rows, int columns)
{
    VTerm *vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    return vt;
}

} // namespace

// Members are built in the order the struct declares them: vt before the state taken from it, and
// state and scrollback before the grid that is handed both.
TerminalScreen::Private::Private(int rows, int columns)
    : vt(newTerminal(qMax(1, rows), qMax(MinColumns, columns))), state(vterm_obtain_state(vt)),
      grid(state, scrollback, qMax(1, rows), qMax(MinColumns, columns))
{
    vterm_output_set_callback(vt, &Private::onOutput, this);
    grid.attach();
    vterm_state_reset(state, 1);
}

TerminalScreen::Private::~Private()
{
    // This frees the state along with the terminal. The grid is destroyed after this body, so its
    // destructor must not touch that state.
    vterm_free(vt);
}

void TerminalScreen::Private::onOutput(const char *s, size_t len, void *user)
{
    // libvterm calls this from within the call that produces the bytes, so capturingKey must
    // already be set by then for key bytes to stay out of the answers.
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
    if (rows == d->grid.rows() && columns == d->grid.columns())
        return;
    // Compared before vterm_set_size, against the old size. Either dimension counts: 24x80 to
    // 30x70 is smaller.
    const bool smaller = rows < d->grid.rows() || columns < d->grid.columns();
    vterm_set_size(d->vt, rows, columns);
    d->keepCursorInside(smaller);
    d->grid.markChanged();
}

int TerminalScreen::rows() const
{
    const std::lock_guard lock(d->mutex);
    return d->grid.rows();
}

int TerminalScreen::columns() const
{
    const std::lock_guard lock(d->mutex);
    return d->grid.columns();
}

void TerminalScreen::setScrollbackLimit(qsizetype rows)
{
    const std::lock_guard lock(d->mutex);
    const qint64 first = d->scrollback.first();
    d->scrollback.setLimit(rows);
    // Only dropped rows matter to the view: with 500 kept, a limit of 200 moves first() up by 300,
    // while a higher limit moves nothing.
    if (d->scrollback.first() != first)
        d->grid.markChanged();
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
    // The nested calls lock again, which the recursive mutex allows. With screenTop() 100 and 24
    // rows, serial 123 is grid row 23 and 124 leaves cells empty.
    if (serial < screenTop()) {
        d->scrollback.read(serial, cells);
        return;
    }
    cells.clear();
    if (serial >= endRow())
        return;
    d->grid.readRow(int(serial - screenTop()), cells);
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
    return d->grid.rowContinues(int(serial - screenTop()));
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
    return d->grid.cursorVisible();
}

bool TerminalScreen::altScreen() const
{
    const std::lock_guard lock(d->mutex);
    return d->grid.altScreen();
}

bool TerminalScreen::takeChanged()
{
    // Asked while a feed is under way on another thread, the answer is yes at once: that feed
    // changes the screen, and the asker need not wait for its slice.
    std::unique_lock lock(d->mutex, std::try_to_lock);
    // The grid's flag is left untaken here, so a later call can still report the change.
    if (!lock.owns_lock())
        return true;
    return d->grid.takeChanged();
}

void TerminalScreen::clear()
{
    const std::lock_guard lock(d->mutex);
    // A reset keeps the alternate screen in use; leaving it first makes the main one current.
    if (d->grid.altScreen()) {
        VTermValue off;
        off.boolean = 0;
        vterm_state_set_termprop(d->state, VTERM_PROP_ALTSCREEN, &off);
    }
    // A reset leaves libvterm's parser where it was: CAN ends a sequence or string the device
    // left unfinished, so that what comes next is not read as its end.
    d->heldBack.clear();
    vterm_input_write(d->vt, "\x18", 1);
    // The CAN went straight to libvterm, past this reader, which would otherwise take the next
    // bytes for the rest of a sequence.
    d->repeat.reset();
    vterm_state_reset(d->state, 1);
    d->utf8Waiting = 0;
    // The end serial stays: with rows 200 to 499 kept, firstRow() becomes 500, equal to
    // screenTop(), and old serials are not reused.
    d->scrollback.clear();
    d->grid.forgetWraps();
    d->grid.markChanged();
}

} // namespace Tervane
