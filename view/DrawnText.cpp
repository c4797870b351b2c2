/*
 * Turns a line into its drawn text and maps offsets between the two. Lines that isPlain() accepts
 * are copied or mapped one to one; others are walked piece by piece with a LineParser.
 * drawnLength() has to count exactly what append() writes, or the offsets drift from the text.
 */
#include "view/DrawnText.h"

#include "view/LineParser.h"

namespace Tervane::DrawnText {

namespace {

// How many characters of drawn text `piece` gives.
qsizetype drawnLength(const LineParser::Piece &piece)
{
    switch (piece.kind) {
    case LineParser::Kind::Character:
        // Code points above U+FFFF take a surrogate pair in a QString.
        return piece.codePoint > 0xFFFF ? 2 : 1;
    case LineParser::Kind::Control:
        return 1;
    case LineParser::Kind::Escape:
        return piece.end - piece.begin;
    }
    // The remaining kinds draw nothing, as in append().
    return 0;
}

} // namespace

QChar controlPicture(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c == 0x7F)
        return QChar(char16_t(0x2421));
    // The pictures lie in the order of the controls, so ESC, 0x1B, becomes U+241B.
    if (c < 0x20)
        return QChar(char16_t(0x2400 + c));
    return ch;
}

QChar readableChar(QChar ch)
{
    return ch == u'\t' ? ch : controlPicture(ch);
}

bool isPlain(QStringView line)
{
    for (QChar ch : line) {
        const char16_t c = ch.unicode();
        if ((c < 0x20 && c != u'\t') || c >= 0x7F)
            return false;
    }
    return true;
}

void append(QString &out, QStringView line, qsizetype from, qsizetype to)
{
    if (to < 0 || to > line.size())
        to = line.size();
    // `to` is settled first, so a `from` beyond it gives an empty range.
    from = qBound(qsizetype(0), from, to);
    if (isPlain(line)) {
        out.append(line.mid(from, to - from));
        return;
    }
    LineParser parser(line);
    LineParser::Piece piece;
    while (parser.next(piece)) {
        // A piece cut by either bound is left out whole: a character on bytes 3 and 4 is dropped
        // when `to` is 4.
        if (piece.begin < from)
            continue;
        if (piece.end > to)
            break;
        switch (piece.kind) {
        case LineParser::Kind::Character:
            if (piece.codePoint > 0xFFFF)
                out.append(QChar::fromUcs4(piece.codePoint));
            else
                out.append(QChar(char16_t(piece.codePoint)));
            break;
        case LineParser::Kind::Control:
            out.append(readableChar(QChar(char16_t(piece.codePoint))));
            break;
        case LineParser::Kind::Escape:
            for (QChar ch : line.mid(piece.begin, piece.end - piece.begin))
                out.append(readableChar(ch));
            break;
        }
    }
}

QString of(QStringView line, qsizetype from, qsizetype to)
{
    QString out;
    out.reserve(line.size());
    append(out, line, from, to);
    return out;
}

qsizetype drawnOffset(QStringView line, qsizetype raw)
{
    if (isPlain(line))
        return qBound(qsizetype(0), raw, line.size());
    LineParser parser(line);
    LineParser::Piece piece;
    qsizetype drawn = 0;
    // A piece counts once it ends by `raw`: for a, a two-byte character and b, raw 2 gives 1.
    while (parser.next(piece) && piece.end <= raw)
        drawn += drawnLength(piece);
    return drawn;
}

qsizetype rawOffset(QStringView line, qsizetype drawn)
{
    if (isPlain(line))
        return qBound(qsizetype(0), drawn, line.size());
    LineParser parser(line);
    LineParser::Piece piece;
    qsizetype at = 0;
    while (parser.next(piece)) {
        const qsizetype length = drawnLength(piece);
        // Pieces of no length are passed over, since `drawn` is not below `at` here; in the same
        // line, drawn 2 gives raw 3.
        if (drawn < at + length)
            return piece.begin;
        at += length;
    }
    return line.size();
}

} // namespace Tervane::DrawnText
