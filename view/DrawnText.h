#pragma once

#include <QString>
#include <QStringView>

namespace Tervane {

// The text of a line as the view draws it and as it is read, copied and searched: UTF-8
// decoded, SGR sequences and the CR of a line ending left out, a TAB as itself (as the capture
// has it), other control characters as their control pictures (U+2400-U+2421), other escape
// sequences as their characters. Offsets into a
// line's display text ("raw", one character per received byte) and into its drawn text
// convert both ways at piece boundaries.
namespace DrawnText {

// The control picture of a C0 control or DEL, else `ch`.
QChar controlPicture(QChar ch);
// The character read for `ch`: a TAB as itself, the control picture of another C0 control or
// of DEL, else `ch`.
QChar readableChar(QChar ch);
// Whether a line's drawn text is the line itself: no byte above 0x7F, no control character
// but TAB.
bool isPlain(QStringView line);
// Appends the drawn text of the pieces of `line` that lie within [from, to) to `out`.
void append(QString &out, QStringView line, qsizetype from = 0, qsizetype to = -1);
QString of(QStringView line, qsizetype from = 0, qsizetype to = -1);
// The drawn offset of the raw offset `raw` (the start of the piece it falls in).
qsizetype drawnOffset(QStringView line, qsizetype raw);
// The raw offset of the drawn offset `drawn` (the start of the piece that draws it; the line's
// length past the end).
qsizetype rawOffset(QStringView line, qsizetype drawn);

} // namespace DrawnText

} // namespace Tervane
