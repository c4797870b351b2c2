#pragma once

#include "view/TextStyle.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <Qt>
#include <deque>
#include <memory>
#include <vector>

namespace Tervane {

// The terminal's screen without a widget: libvterm's VT220/xterm emulation (cursor addressing,
// erases, insert and delete, scroll regions, the alternate screen, tab stops, auto-wrap, SGR,
// DEC line drawing, UTF-8 and wide characters) writing into cells kept here (TerminalGrid), the
// scrollback the screen pushes off its top (bounded), the cursor, and what changed since the
// view last looked.
//
// Rows are counted by serials: the scrollback holds [firstRow(), screenTop()), the screen
// [screenTop(), endRow()). A serial names the same row for as long as it is kept, so a view
// held back stays where it is while rows arrive; the oldest scrollback rows go first past the
// bound.
//
// What the emulator answers the device (the cursor position for ESC[6n, device attributes,
// status) is collected while bytes are fed and taken with takeAnswers(), never sent from here:
// feeding may run where sending cannot.
//
// It may be fed on one thread and read on another: each call holds the screen's lock, and a
// Lock held around several calls makes them see one state.
class TerminalScreen {
public:
    static constexpr qsizetype DefaultScrollbackRows = 10000;

    enum Attr : quint8 {
        Bold = 1,
        Underline = 2,
        Italic = 4,
        Reverse = 8,
        Strike = 16,
        Blink = 32,
        Conceal = 64,
    };

    struct Cell {
        char32_t ch = 0; // the character; 0 for a blank never written
        TerminalColour foreground;
        TerminalColour background;
        quint8 attrs = 0; // Attr bits
        // 1, or 2 for the left half of a wide character; 0 for its right half.
        quint8 width = 1;
        bool operator==(const Cell &) const = default;
    };

    // Holds the screen still (no feed, no resize) while it lives; the same thread may call on.
    class Lock {
    public:
        explicit Lock(const TerminalScreen &screen);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        const TerminalScreen &m_screen;
    };

    explicit TerminalScreen(int rows = 24, int columns = 80);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Bytes from the device, in order; they may split a sequence or a character anywhere.
    void feed(const char *bytes, qsizetype count);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }
    // What the emulator answered since the last call, in order; empty when nothing.
    QByteArray takeAnswers();

    // The grid. A resize re-lays the screen (rows pushed off the top go to the scrollback, rows
    // taken back from it when it grows) and the next size question gets the new size.
    void resize(int rows, int columns);
    int rows() const;
    int columns() const;

    void setScrollbackLimit(qsizetype rows);
    qsizetype scrollbackLimit() const;

    qint64 firstRow() const;
    qint64 screenTop() const;
    qint64 endRow() const { return screenTop() + rows(); }
    qsizetype scrollbackRows() const { return qsizetype(screenTop() - firstRow()); }

    // The cells of row `serial`, as many as the row has (a scrollback row may be shorter than
    // the grid: what is missing is blank). Empty for a serial not kept.
    void readRow(qint64 serial, std::vector<Cell> &cells) const;
    // The row as text: its characters, wide ones once, trailing blanks dropped.
    QString rowText(qint64 serial) const;
    // Whether row `serial` ran on into the next one (auto-wrap), so a copy joins them.
    bool rowContinues(qint64 serial) const;

    // The cursor on the screen: column x, row y (0-based, screen rows), and whether the device
    // shows it.
    QPoint cursor() const;
    bool cursorVisible() const;
    // Whether the alternate screen (vi, less, top) is in use.
    bool altScreen() const;

    // Whether anything shown changed since the last call (cells, cursor, scrollback).
    bool takeChanged();

    // Clear Buffer: screen and scrollback emptied, cursor home, modes as at the start.
    void clear();

    // The bytes of a key whose bytes depend on a mode the device set (the arrows, Home, End,
    // Insert, Delete, PageUp, PageDown, F1-F12 and, with the keypad flag, the keypad), as the
    // emulator encodes them, so application cursor and keypad modes are honoured. Empty for
    // any other key: text, Ctrl and Alt keys keep the console's own bytes.
    QByteArray keyBytes(int key, Qt::KeyboardModifiers modifiers);
    // `text` as a paste goes out: bracketed when the device asked for bracketed paste.
    QByteArray pasteBytes(const QString &text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Tervane
