#pragma once

#include "view/TerminalGrid.h"
#include "view/TerminalRepeat.h"
#include "view/TerminalScreen.h"
#include "view/TerminalScrollback.h"

#include <mutex>
#include <vterm.h>

namespace Tervane {

// What the screen keeps: libvterm's terminal and state, the cells, the scrollback, the answers.
struct TerminalScreen::Private {
    // libvterm 0.1 writes outside a grid of one column (a wide character there).
    static constexpr int MinColumns = 2;

    Private(int rows, int columns);
    ~Private();

    static void onOutput(const char *s, size_t len, void *user);

    void keepCursorInside(bool shrunk);
    // Writes the last glyph `count` times, as far as the row's end, as REP asks.
    void repeatLastGlyph(int count);

    // Held by every call of the screen's, and by a Lock.
    // A standard mutex, which thread checkers see (Qt's own is built without their hooks).
    mutable std::recursive_mutex mutex;

    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    TerminalScrollback scrollback{DefaultScrollbackRows};
    TerminalGrid grid;

    // Where the emulator's bytes go: the answers, or the bytes of a key or a paste.
    QByteArray answers;
    QByteArray keyOut;
    bool capturingKey = false;

    QByteArray heldBack; // the start of a UTF-8 sequence that the next feed completes
    int utf8Waiting = 0; // what the decoder of runs that start above 127 waits for
    TerminalRepeat repeat;
};

} // namespace Tervane
