#pragma once

#include "view/TerminalScreen.h"
#include "view/TerminalScrollback.h"

#include <mutex>
#include <vterm.h>

namespace Tervane {

// What the screen keeps: libvterm's terminal, the scrollback, the answers, the wrap marks.
struct TerminalScreen::Private {
    // libvterm 0.1 writes outside a grid of one column (a wide character there).
    static constexpr int MinColumns = 2;

    Private(int rows, int columns);
    ~Private();

    static int onDamage(VTermRect rect, void *user);
    static int onMoveRect(VTermRect dest, VTermRect src, void *user);
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user);
    static int onTermProp(VTermProp prop, VTermValue *val, void *user);
    static int onPushLine(int cols, const VTermScreenCell *cells, void *user);
    static int onPopLine(int cols, VTermScreenCell *cells, void *user);
    static void onOutput(const char *s, size_t len, void *user);
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
    static int onClearScrollback(void *user)
    {
        Private *d = static_cast<Private *>(user);
        d->scrollback.clear();
        d->changed = true;
        return 1;
    }
#endif

    void damaged(VTermRect rect);
    void keepCursorInside(bool shrunk);
    void toVTermCell(const Cell &cell, VTermScreenCell &out) const;
    void resetRows();

    // Held by every call of the screen's, and by a Lock.
    // A standard mutex, which thread checkers see (Qt's own is built without their hooks).
    mutable std::recursive_mutex mutex;

    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    VTermState *state = nullptr;
    int rows = 0;
    int columns = 0;

    TerminalScrollback scrollback{DefaultScrollbackRows};
    // Where the emulator's bytes go: the answers, or the bytes of a key or a paste.
    QByteArray answers;
    QByteArray keyOut;
    bool capturingKey = false;

    bool changed = true;
    bool cursorVisible = true;
    bool altScreen = false;

    // libvterm 0.1 keeps no record of which rows wrapped, so it is followed here from what the
    // screen reports: with the cursor at a row's last column, a glyph at the first column of
    // the next row before the cursor moved is the wrap.
    std::vector<bool> continues;
    std::vector<bool> otherContinues; // the screen not shown (main or alternate)
    int waitingRow = -1;              // the row with the cursor at its last column
    int pushIndex = 0;                // rows pushed off the top in the scroll under way
    bool resizing = false;
    std::vector<bool> pushedContinues; // what a resize pushed, in order
    std::vector<bool> poppedContinues; // what a resize took back, newest first
    std::vector<Cell> popBuffer;
    QByteArray heldBack; // the start of a UTF-8 sequence that the next feed completes
    int utf8Waiting = 0; // what the decoder of runs that start above 127 waits for
};

} // namespace Tervane
