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

// The endings offered to choose from, as their names show them, in the order of LineEnding.
QStringList lineEndingNames();
// The ending a name stands for; LF for a name that is none.
LineEnding lineEndingFromName(const QString &name);

// The text as UTF-8 followed by `ending`. With CR or CR LF every line break inside the text goes
// out as that ending too; with LF or none the breaks go out as line feeds. With `escapes`,
// \r \n \t \0 \\ and \xHH (two hex digits) in the text stand for their bytes; any other
// backslash is a fault.
SendBytes makeSendBytes(const QString &text, LineEnding ending, bool escapes);

} // namespace Tervane
