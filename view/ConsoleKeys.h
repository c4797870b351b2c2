#pragma once

#include <QByteArray>
#include <QKeyCombination>
#include <QString>
#include <Qt>

namespace Tervane::ConsoleKeys {

// What a key does while the view shown sends keys to the device: most keys go out as bytes;
// a few stay with the view, as they do in a terminal, and the view's own shortcuts never reach
// the device.
enum class Action {
    Send,          // the bytes of bytesFor() go out
    Copy,          // Ctrl+Shift+C
    Paste,         // Ctrl+Shift+V, Shift+Insert
    ScrollOlder,   // Shift+PageDown
    ScrollNewer,   // Shift+PageUp
    FocusNext,     // Ctrl+Tab
    FocusPrevious, // Ctrl+Shift+Tab
    Find,          // Ctrl+Shift+F
    Toggle,        // the shortcut that switches console mode (ToggleKey)
    Monospace,     // Ctrl+Shift+M
    ZoomIn,        // Ctrl+plus, Ctrl+=
    ZoomOut,       // Ctrl+minus
    ZoomReset,     // Ctrl+0
    Nothing,       // a key that makes no byte (a modifier alone, ...)
};

// The shortcut of the console-mode tick box.
inline constexpr QKeyCombination ToggleKey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K);

// The action for `key` with `modifiers` (the keypad's flag is ignored) and the text the key
// makes: the view's own keys first, then Send when bytesFor() makes bytes of it.
Action actionFor(int key, Qt::KeyboardModifiers modifiers, const QString &text);

// The bytes a VT100/xterm sends for the key: text as UTF-8, Enter as `enter`, Backspace as DEL,
// Ctrl+letter as its control byte, the cursor and editing keys and F1-F12 as xterm's sequences,
// Alt+key as ESC before the key's bytes. Empty when the key makes none.
QByteArray bytesFor(int key, Qt::KeyboardModifiers modifiers, const QString &text,
                    const QByteArray &enter);

} // namespace Tervane::ConsoleKeys
