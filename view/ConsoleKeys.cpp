#include "view/ConsoleKeys.h"

namespace Tervane::ConsoleKeys {

namespace {

struct Sequence {
    int key;
    const char *bytes;
};

// The cursor and editing keys and the function keys, as xterm sends them in its normal
// cursor-key mode.
constexpr Sequence Sequences[] = {
    {Qt::Key_Up, "\x1b[A"},        {Qt::Key_Down, "\x1b[B"},    {Qt::Key_Right, "\x1b[C"},
    {Qt::Key_Left, "\x1b[D"},      {Qt::Key_Home, "\x1b[H"},    {Qt::Key_End, "\x1b[F"},
    {Qt::Key_Insert, "\x1b[2~"},   {Qt::Key_Delete, "\x1b[3~"}, {Qt::Key_PageUp, "\x1b[5~"},
    {Qt::Key_PageDown, "\x1b[6~"}, {Qt::Key_F1, "\x1bOP"},      {Qt::Key_F2, "\x1bOQ"},
    {Qt::Key_F3, "\x1bOR"},        {Qt::Key_F4, "\x1bOS"},      {Qt::Key_F5, "\x1b[15~"},
    {Qt::Key_F6, "\x1b[17~"},      {Qt::Key_F7, "\x1b[18~"},    {Qt::Key_F8, "\x1b[19~"},
    {Qt::Key_F9, "\x1b[20~"},      {Qt::Key_F10, "\x1b[21~"},   {Qt::Key_F11, "\x1b[23~"},
    {Qt::Key_F12, "\x1b[24~"},
};

// Ctrl with a key other than a letter, as xterm maps it: Ctrl+Space and Ctrl+@ make NUL,
// Ctrl+[ \ ] ^ _ the controls after Ctrl+Z, Ctrl+? DEL; the digit row stands in for them on
// keyboards that reach them only with Shift.
int controlByte(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return 0x1B;
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return 0x1C;
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return 0x1D;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return 0x1E;
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return 0x1F;
    case Qt::Key_Question:
    case Qt::Key_8:
        return 0x7F;
    default:
        return -1;
    }
}

} // namespace

Action actionFor(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (mods == ToggleKey.keyboardModifiers() && key == ToggleKey.key())
        return Action::Toggle;
    // Zoom as the view's menu offers it; plus is typed with Shift on most layouts.
    if (mods == Qt::ControlModifier || (ctrlShift && key == Qt::Key_Plus)) {
        switch (key) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            return Action::ZoomIn;
        case Qt::Key_Minus:
            return Action::ZoomOut;
        case Qt::Key_0:
            return Action::ZoomReset;
        default:
            break;
        }
    }
    if (ctrlShift) {
        switch (key) {
        case Qt::Key_M:
            return Action::Monospace;
        case Qt::Key_C:
            return Action::Copy;
        case Qt::Key_V:
            return Action::Paste;
        case Qt::Key_F:
            return Action::Find;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return Action::FocusPrevious;
        default:
            break;
        }
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_Tab)
        return Action::FocusNext;
    if (mods == Qt::ControlModifier && key == Qt::Key_Backtab)
        return Action::FocusPrevious;
    if (mods == Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_Insert:
            return Action::Paste;
        case Qt::Key_PageUp:
            return Action::ScrollNewer;
        case Qt::Key_PageDown:
            return Action::ScrollOlder;
        default:
            break;
        }
    }
    return bytesFor(key, modifiers, text, QByteArrayLiteral("\r")).isEmpty() ? Action::Nothing
                                                                             : Action::Send;
}

QByteArray bytesFor(int key, Qt::KeyboardModifiers modifiers, const QString &text,
                    const QByteArray &enter)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Alt sends ESC before what the key sends alone, so the device's line editor sees Meta.
    const QByteArray meta = alt ? QByteArrayLiteral("\x1b") : QByteArray();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return meta + enter;
    case Qt::Key_Backspace:
        return meta + (ctrl ? QByteArrayLiteral("\x08") : QByteArrayLiteral("\x7f"));
    case Qt::Key_Tab:
        return meta + QByteArrayLiteral("\t");
    case Qt::Key_Backtab:
        // Shift+Tab: xterm's back-tab sequence.
        return meta + QByteArrayLiteral("\x1b[Z");
    case Qt::Key_Escape:
        return meta + QByteArrayLiteral("\x1b");
    default:
        break;
    }
    for (const Sequence &s : Sequences)
        if (s.key == key)
            return meta + QByteArray(s.bytes);
    if (ctrl) {
        const int byte = controlByte(key);
        return byte < 0 ? QByteArray() : meta + QByteArray(1, char(byte));
    }
    if (text.isEmpty())
        return {};
    // Whatever the layout made of the key (Shift, AltGr, a dead key's composed letter).
    return meta + text.toUtf8();
}

} // namespace Tervane::ConsoleKeys
