/*
 * Turns the text of a send into bytes in two ways: as UTF-8 with a chosen line ending and optional
 * escapes, or as pairs of hex digits. Each parser walks the text once, keeps a running line number
 * for its fault message, and stops at the first fault with the bytes cleared, so a caller gets the
 * whole result or none of it. Nothing is kept between calls.
 */
#include "serial/SendText.h"

namespace Tervane {

namespace {

// Only ASCII digits count, so digits of other scripts give -1 as well. For example, 'b' gives 98 -
// 97 + 10 = 11.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Where a fault is, as a person counts: line and character from 1.
QString place(int line, qsizetype column)
{
    return QStringLiteral("line %1, character %2").arg(line).arg(column + 1);
}

// One line of the text, its escapes read as bytes. Characters between escapes go out as UTF-8.
bool unescape(QStringView line, int lineNumber, QByteArray &out, QString &fault)
{
    // The first character not yet written out. Plain text is converted a run at a time, which
    // keeps the two halves of a surrogate pair together for toUtf8().
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u'\\')
            continue;
        out += line.mid(plainFrom, i - plainFrom).toUtf8();
        // This must come before line[i + 1] is read. The line holds no break, so a backslash
        // cannot escape the line feed after it.
        if (i + 1 >= line.size()) {
            fault =
                QStringLiteral("A lone \\ at the end of the line (%1)").arg(place(lineNumber, i));
            return false;
        }
        const QChar kind = line[i + 1];
        qsizetype length = 2;
        switch (kind.unicode()) {
        case u'r':
            out += '\r';
            break;
        case u'n':
            out += '\n';
            break;
        case u't':
            out += '\t';
            break;
        case u'0':
            out += '\0';
            break;
        case u'\\':
            out += '\\';
            break;
        case u'x': {
            // A digit past the end reads as -1, so \x4 at the end of a line is a fault and not an
            // overrun.
            const int high = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
            const int low = i + 3 < line.size() ? hexDigit(line[i + 3]) : -1;
            if (high < 0 || low < 0) {
                fault = QStringLiteral("%1 is not \\x and two hex digits (%2)")
                            .arg(line.mid(i, 4).toString(), place(lineNumber, i));
                return false;
            }
            // One raw byte, not a character: \xE9 gives 14 * 16 + 9 = 233 and is not encoded as
            // UTF-8.
            out += char(high * 16 + low);
            length = 4;
            break;
        }
        default:
            fault =
                QStringLiteral("\\%1 is no escape (%2)").arg(QString(kind), place(lineNumber, i));
            return false;
        }
        i += length - 1;
        plainFrom = i + 1;
    }
    out += line.mid(plainFrom).toUtf8();
    return true;
}

// A hex fault's place, counted from 1: the line, and the character on it.
HexFault hexFault(HexFault::Kind kind, QStringView character, int line, int column, qsizetype index)
{
    HexFault fault;
    fault.kind = kind;
    fault.character = character.toString();
    fault.line = line;
    fault.column = column;
    fault.index = index;
    return fault;
}

} // namespace

// None gives an empty array, so makeSendBytes can append the result without a test.
QByteArray lineEndingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::LF:
        return QByteArrayLiteral("\n");
    case LineEnding::CR:
        return QByteArrayLiteral("\r");
    case LineEnding::CRLF:
        return QByteArrayLiteral("\r\n");
    case LineEnding::None:
        break;
    }
    return {};
}

QStringList lineEndingNames()
{
    return {QStringLiteral("LF"), QStringLiteral("CR"), QStringLiteral("CR LF"),
            QStringLiteral("none")};
}

LineEnding lineEndingFromName(const QString &name)
{
    // The position in the list is cast to the enum, so both must keep the same order: "CR LF" is
    // at 2, which is CRLF. The match is exact, case included.
    const qsizetype at = lineEndingNames().indexOf(name);
    return at < 0 ? LineEnding::LF : LineEnding(at);
}

SendBytes makeSendBytes(const QString &text, LineEnding ending, bool escapes)
{
    const QByteArray end = lineEndingBytes(ending);
    // Line breaks become the ending only where the ending is a line break of another kind.
    const QByteArray lineBreak =
        ending == LineEnding::CR || ending == LineEnding::CRLF ? end : QByteArrayLiteral("\n");
    SendBytes result;
    result.bytes.reserve(text.size() + 2);
    int lineNumber = 1;
    qsizetype from = 0;
    // Runs once more than there are line feeds. Empty text is one empty line and yields just the
    // ending; "a\n" with CR LF yields a, CR LF, CR LF.
    while (true) {
        qsizetype to = text.indexOf(u'\n', from);
        const bool last = to < 0;
        if (last)
            to = text.size();
        QStringView line = QStringView(text).mid(from, to - from);
        // A pasted CR LF break is one break.
        if (!last && line.endsWith(u'\r') && lineBreak != "\n")
            line.chop(1);
        // Escapes are read after the split, so an escaped \n stays a single line feed even where
        // real breaks become CR LF.
        if (escapes) {
            if (!unescape(line, lineNumber, result.bytes, result.fault)) {
                // Lines before the fault have already been added and must not go out.
                result.bytes.clear();
                return result;
            }
        } else {
            result.bytes += line.toUtf8();
        }
        if (last)
            break;
        result.bytes += lineBreak;
        from = to + 1;
        ++lineNumber;
    }
    result.bytes += end;
    return result;
}

HexBytes parseHexBytes(const QString &text)
{
    HexBytes result;
    result.bytes.reserve(text.size() / 2);
    int line = 1;
    int column = 0;
    // True at the start and after a separator, the places where 0x may stand. In 410x42 the x is
    // therefore a bad character, at 4.
    bool groupStart = true;
    // The first digit of the byte being read, and where it stands.
    int high = -1;
    int highColumn = 0;
    qsizetype highIndex = -1;
    // Runs before the line number moves on, so the line is still that of the lone digit.
    auto oddDigit = [&] {
        result.bytes.clear();
        result.fault = hexFault(HexFault::OddDigit, QStringView(text).mid(highIndex, 1), line,
                                highColumn, highIndex);
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar ch = text[i];
        // Places count characters as a person sees them: a pair of surrogates is one.
        const qsizetype width =
            ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        ++column;
        if (ch.isSpace() || ch == u',') {
            // A separator may not split a byte: "4 1" is a fault at the 4.
            if (high >= 0) {
                oddDigit();
                return result;
            }
            groupStart = true;
            if (ch == u'\n') {
                ++line;
                column = 0;
            }
            i += width;
            continue;
        }
        // 0x starts a group only where hex digits follow it; otherwise the x is a fault.
        if (groupStart && ch == u'0' && i + 2 < text.size() &&
            (text[i + 1] == u'x' || text[i + 1] == u'X') && hexDigit(text[i + 2]) >= 0) {
            groupStart = false;
            // This pass takes two characters, so the x needs its own count. The digit after it is
            // left for the next pass.
            ++column;
            i += 2;
            continue;
        }
        groupStart = false;
        const int digit = hexDigit(ch);
        if (digit < 0) {
            result.bytes.clear();
            result.fault =
                hexFault(HexFault::BadCharacter, QStringView(text).mid(i, width), line, column, i);
            return result;
        }
        if (high < 0) {
            high = digit;
            highColumn = column;
            highIndex = i;
        } else {
            result.bytes += char(high * 16 + digit);
            high = -1;
        }
        i += width;
    }
    // The text can end in the middle of a byte: 414 gives 0x41, then a fault at character 3.
    if (high >= 0)
        oddDigit();
    return result;
}

} // namespace Tervane
