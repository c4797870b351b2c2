// The bytes into the emulator (the device's, cut into writes that read the same whatever the
// pieces) and out of it for keys and pastes.
#include "view/TerminalScreenPrivate.h"

#include <algorithm>
#include <cstring>

namespace Tervane {

namespace {

VTermModifier toModifier(Qt::KeyboardModifiers modifiers)
{
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return VTermModifier(mod);
}

// The emulator's key for a Qt key whose bytes depend on a mode; VTERM_KEY_NONE for any other.
VTermKey toKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    if (!(modifiers & Qt::KeypadModifier))
        return VTERM_KEY_NONE;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return VTermKey(VTERM_KEY_KP_0 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk:
        return VTERM_KEY_KP_MULT;
    case Qt::Key_Plus:
        return VTERM_KEY_KP_PLUS;
    case Qt::Key_Comma:
        return VTERM_KEY_KP_COMMA;
    case Qt::Key_Minus:
        return VTERM_KEY_KP_MINUS;
    case Qt::Key_Period:
        return VTERM_KEY_KP_PERIOD;
    case Qt::Key_Slash:
        return VTERM_KEY_KP_DIVIDE;
    case Qt::Key_Enter:
        return VTERM_KEY_KP_ENTER;
    case Qt::Key_Equal:
        return VTERM_KEY_KP_EQUAL;
    default:
        return VTERM_KEY_NONE;
    }
}

// The continuation bytes libvterm's UTF-8 decoder still waits for after byte `c` (above 127),
// when it waited for `waiting` before: a lead byte starts a sequence of up to six bytes, a
// continuation byte counts down, 0xfe and 0xff change nothing.
int utf8Waiting(int waiting, uchar c)
{
    if (c < 0xc0)
        return waiting > 0 ? waiting - 1 : 0;
    if (c < 0xe0)
        return 1;
    if (c < 0xf0)
        return 2;
    if (c < 0xf8)
        return 3;
    if (c < 0xfc)
        return 4;
    if (c < 0xfe)
        return 5;
    return waiting;
}

bool isHigh(char c)
{
    return uchar(c) >= 0x80;
}

bool isPrintableAscii(char c)
{
    return uchar(c) >= 0x20 && uchar(c) < 0x7f;
}

// Whether any of the bytes is above 127, read eight at a time.
bool anyHigh(const char *bytes, qsizetype count)
{
    quint64 seen = 0;
    qsizetype i = 0;
    for (; i + 8 <= count; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        seen |= word;
    }
    for (; i < count; ++i)
        seen |= uchar(bytes[i]);
    return (seen & 0x8080808080808080ULL) != 0;
}

} // namespace

// libvterm 0.1 can leave its state off a smaller grid: the rows below the cursor are lifted
// with the cursor, past the top when they are many; a cursor saved on the bigger grid comes back
// where it was; the scroll margins stay. It then reads and writes past its rows. So after a
// shrink the cursor is put back inside (CUP), saved there (DECSC, for DECRC and the alternate
// screen), the margins go back to the whole grid (DECSLRM, or SCOSC where left and right
// margins are off, then DECSTBM) and the cursor comes back (DECRC); and whenever a feed leaves
// the cursor outside, it is put back. CAN first ends any sequence the device left unfinished.
void TerminalScreen::Private::keepCursorInside(bool shrunk)
{
    const int rows = grid.rows();
    const int columns = grid.columns();
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    const bool outside = pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= columns;
    if (!outside && !shrunk)
        return;
    QByteArray repair("\x18");
    if (outside)
        repair += "\x1b[" + QByteArray::number(std::clamp(pos.row, 0, rows - 1) + 1) + ';' +
                  QByteArray::number(std::clamp(pos.col, 0, columns - 1) + 1) + 'H';
    if (shrunk)
        repair += "\x1b"
                  "7\x1b[s\x1b[r\x1b"
                  "8";
    vterm_input_write(vt, repair.constData(), size_t(repair.size()));
    repeat.reset();
}

void TerminalScreen::Private::repeatLastGlyph(int count)
{
    const int width = grid.lastGlyphWidth();
    // A sequence left unfinished by the decoder of high bytes would take the repeat's bytes.
    if (width <= 0 || utf8Waiting > 0)
        return;
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    const int room = std::max(1, grid.columns() - pos.col);
    const QByteArray glyph =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(grid.lastGlyph())).toUtf8();
    const QByteArray text = glyph.repeated(std::min(count, (room + width - 1) / width));
    vterm_input_write(vt, text.constData(), size_t(text.size()));
}

void TerminalScreen::feed(const char *bytes, qsizetype count)
{
    const std::lock_guard lock(d->mutex);
    if (count <= 0)
        return;
    // libvterm 0.1 reads each run of text with a UTF-8 decoder that the run's first byte picks
    // (one for a run that starts with ASCII, another for one that starts above 127), each with
    // its own state, and reads on up to the next control. So where a write ends would change
    // what the screen shows: a lost replacement character, a sequence finished by the other
    // decoder, line drawing read as letters. The writes are cut here so that every run is the
    // same whatever the pieces: bytes above 127 start a write, ASCII after them starts one too,
    // except the character after a sequence not yet whole, which goes with it (the replacement
    // character is its decoder's); such a sequence at the end waits for the next piece.
    QByteArray joined;
    if (!d->heldBack.isEmpty()) {
        joined = d->heldBack + QByteArray::fromRawData(bytes, count);
        d->heldBack.clear();
        bytes = joined.constData();
        count = joined.size();
    }
    // Text in ASCII alone, as most of a flood is, has nothing to hold and no run to cut.
    const bool high = anyHigh(bytes, count);
    // What waits: from the last lead byte, or from where the bytes above 127 at the end begin.
    int waiting = d->utf8Waiting;
    qsizetype holdFrom = count;
    for (qsizetype i = 0; high && i < count; ++i) {
        const char c = bytes[i];
        if (isHigh(c)) {
            if (i == 0 || !isHigh(bytes[i - 1]) || uchar(c) >= 0xc0)
                holdFrom = i;
            waiting = utf8Waiting(waiting, uchar(c));
        } else {
            if (waiting > 0 && i > 0 && isHigh(bytes[i - 1]) && isPrintableAscii(c))
                waiting = 0;
            holdFrom = count;
        }
    }
    const qsizetype body = waiting > 0 ? holdFrom : count;
    if (body < count)
        d->heldBack = QByteArray(bytes + body, count - body);

    qsizetype start = 0;
    auto write = [&](qsizetype end) {
        if (end > start)
            vterm_input_write(d->vt, bytes + start, size_t(end - start));
        start = end;
    };
    for (qsizetype i = 0; i < body; ++i) {
        if (!high && d->repeat.idle()) {
            // Only an ESC matters here: the text up to it goes by at once.
            const void *escape = std::memchr(bytes + i, 0x1b, size_t(body - i));
            if (!escape)
                break;
            i = static_cast<const char *>(escape) - bytes;
        }
        const char c = bytes[i];
        if (d->repeat.step(uchar(c))) {
            // The sequence goes to libvterm without its final byte and is ended by CAN; the
            // repeat is written as text.
            write(i);
            vterm_input_write(d->vt, "\x18", 1);
            d->repeatLastGlyph(d->repeat.count());
            start = i + 1;
            continue;
        }
        if (isHigh(c)) {
            if (i > 0 && !isHigh(bytes[i - 1]))
                write(i);
            d->utf8Waiting = utf8Waiting(d->utf8Waiting, uchar(c));
        } else if (i > 0 && isHigh(bytes[i - 1]) && isPrintableAscii(c)) {
            if (d->utf8Waiting > 0) {
                d->utf8Waiting = 0;
                write(i + 1);
            } else {
                write(i);
            }
        }
    }
    write(body);
    d->keepCursorInside(false);
}

QByteArray TerminalScreen::keyBytes(int key, Qt::KeyboardModifiers modifiers)
{
    const std::lock_guard lock(d->mutex);
    const VTermKey vtermKey = toKey(key, modifiers);
    if (vtermKey == VTERM_KEY_NONE)
        return {};
    d->capturingKey = true;
    vterm_keyboard_key(d->vt, vtermKey, toModifier(modifiers));
    d->capturingKey = false;
    return std::exchange(d->keyOut, QByteArray());
}

QByteArray TerminalScreen::pasteBytes(const QString &text)
{
    const std::lock_guard lock(d->mutex);
    d->capturingKey = true;
    vterm_keyboard_start_paste(d->vt);
    d->keyOut += text.toUtf8();
    vterm_keyboard_end_paste(d->vt);
    d->capturingKey = false;
    return std::exchange(d->keyOut, QByteArray());
}

} // namespace Tervane
