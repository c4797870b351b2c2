#pragma once

#include <QString>
#include <QStringView>

namespace Tervane {

// A line as a terminal leaves it: a CR inside the line returns to the start of the device's
// text and what follows overwrites, a BS moves back one column (never past that start), an
// erase to the end of the line or of the screen (ESC[K, ESC[0K, ESC[J, ESC[0J) drops what lies
// from there on and is not drawn, and a TAB moves on to the next multiple of TabColumns,
// counted from that start, leaving what it passes over as it was. A BEL takes no column, as on
// a terminal, so the echo of a shell's line editing lands where the device put it; it is drawn
// only among the columns left as received. Every other character, control picture or escape
// token takes one column. The result is itself a display text (one character per byte) that
// LineParser reads as it reads any line: the characters that survive in column order, each after an
// SGR sequence where its look differs from the one before, so colours stay with the characters that
// carry them. A TAB stays a TAB where its blank reaches its stop; what is left of a TAB's blank
// where something was written over its end becomes blanks.
//
// Most lines hold no inner CR, BS or erase; they are drawn as they are and never copied.
namespace TerminalLine {

constexpr qsizetype TabColumns = 8;

// Whether `line` holds a BS, an erase to the end, or a CR before its last
// character (a CR at the end is the line's ending and changes nothing).
bool reworks(QStringView line);
// The drawn form of `line`, whose device text starts at `start` (after the stamp, which is
// kept as it is).
QString drawn(QStringView line, qsizetype start);

} // namespace TerminalLine

} // namespace Tervane
