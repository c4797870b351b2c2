#pragma once

#include <QString>
#include <QStringView>

namespace Tervane {

// A line as a terminal leaves it: a CR inside the line returns to the start of the device's
// text and what follows overwrites, a BS moves back one character (never past that start).
// Each character, control picture or escape token takes one column. The result is itself a
// display text (one character per byte) that LineParser reads as it reads any line: the
// characters that survive in column order, each after an SGR sequence where its look differs
// from the one before, so colours stay with the characters that carry them.
//
// Most lines hold neither an inner CR nor a BS; they are drawn as they are and never copied.
namespace TerminalLine {

// Whether `line` holds a BS, or a CR before its last character (a CR at the end is the line's
// ending and changes nothing).
bool reworks(QStringView line);
// The drawn form of `line`, whose device text starts at `start` (after the stamp, which is
// kept as it is).
QString drawn(QStringView line, qsizetype start);

} // namespace TerminalLine

} // namespace Tervane
