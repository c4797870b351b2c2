#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tervane {

// What ends a send, and every line break inside its text.
enum class LineEnding { LF, CR, CRLF, None };

// The bytes a send puts on the line, made from the send box's text.
struct SendBytes {
    QByteArray bytes;
    // Empty when the text made bytes; otherwise the escape that did not parse and where it is,
    // and nothing goes out.
    QString fault;

    bool ok() const { return fault.isEmpty(); }
};

// The bytes of an ending.
QByteArray lineEndingBytes(LineEnding ending);
// The endings offered to choose from, as their names show them, in the order of LineEnding.
QStringList lineEndingNames();
// The ending a name stands for; LF for a name that is none.
LineEnding lineEndingFromName(const QString &name);

// The text as UTF-8 followed by `ending`. With CR or CR LF every line break inside the text goes
// out as that ending too; with LF or none the breaks go out as line feeds. With `escapes`,
// \r \n \t \0 \\ and \xHH (two hex digits) in the text stand for their bytes; any other
// backslash is a fault.
SendBytes makeSendBytes(const QString &text, LineEnding ending, bool escapes);

// Where hex text does not parse: what is wrong and where, counted as a person counts.
struct HexFault {
    enum Kind {
        None,
        BadCharacter, // `character` is no hex digit, blank or comma
        OddDigit,     // the digit at the place has no partner
    };
    Kind kind = None;
    QString character; // the character itself (a pair for one beyond the BMP)
    // The place: line 1 and the character from 1 on it; `index` is the offset into the text.
    int line = 0;
    int column = 0;
    qsizetype index = -1;
};

// The bytes hex text stands for, as they are: pairs of hex digits in either case, apart or run
// together, between blanks, tabs, line breaks or commas; a group may start with 0x or 0X. The
// two digits of a byte stand together, so a group holds an even number of digits. Nothing is
// added. On a fault the bytes are empty.
struct HexBytes {
    QByteArray bytes;
    HexFault fault;

    bool ok() const { return fault.kind == HexFault::None; }
};
HexBytes parseHexBytes(const QString &text);

} // namespace Tervane
