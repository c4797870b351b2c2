#include "view/TerminalLine.h"

#include "view/LineParser.h"

#include <vector>

namespace Tervane::TerminalLine {

namespace {

constexpr char16_t Cr = u'\r';
constexpr char16_t Bs = u'\b';

// One column of the drawn line: where its piece starts in the line, and its look.
struct Cell {
    quint32 begin;
    quint32 style; // index into the looks met on the way
};

bool isReturn(const LineParser::Piece &piece)
{
    return piece.kind == LineParser::Kind::Control && piece.codePoint == Cr;
}

bool isBack(const LineParser::Piece &piece)
{
    return piece.kind == LineParser::Kind::Control && piece.codePoint == Bs;
}

} // namespace

bool reworks(QStringView line)
{
    // Both searches are vectorised by Qt: a line of megabytes is looked through quickly.
    if (line.indexOf(QChar(Bs)) >= 0)
        return true;
    return line.size() > 1 && line.first(line.size() - 1).indexOf(QChar(Cr)) >= 0;
}

QString drawn(QStringView line, qsizetype start)
{
    start = qBound(qsizetype(0), start, line.size());

    // First walk: the columns are counted and the lowest one written after the first CR or BS
    // is found. Columns before it are drawn as received, with no cell kept for them, so a long
    // line with a BS near its end costs no more than a copy.
    qsizetype kept = -1; // columns drawn as received
    {
        LineParser parser(line, start, TextStyle());
        LineParser::Piece piece;
        qsizetype cursor = 0;
        bool moved = false;
        while (parser.next(piece)) {
            if (isReturn(piece) || isBack(piece)) {
                if (!moved)
                    kept = cursor;
                moved = true;
                cursor = isReturn(piece) ? 0 : qMax(qsizetype(0), cursor - 1);
                continue;
            }
            if (moved && cursor < kept)
                kept = cursor;
            ++cursor;
        }
        if (!moved)
            return line.toString();
    }

    // Second walk: the kept columns as one stretch of the line, then one cell per column.
    std::vector<TextStyle> looks{TextStyle()};
    std::vector<Cell> cells;
    qsizetype keptEnd = start; // where the stretch drawn as received ends
    TextStyle keptLook;        // the look in force at its end
    {
        LineParser parser(line, start, TextStyle());
        LineParser::Piece piece;
        qsizetype cursor = 0;
        bool moved = false;
        while (parser.next(piece)) {
            if (isReturn(piece) || isBack(piece)) {
                moved = true;
                cursor = isReturn(piece) ? 0 : qMax(qsizetype(0), cursor - 1);
                continue;
            }
            if (!moved && cursor < kept) {
                keptEnd = piece.end;
                keptLook = parser.style();
                ++cursor;
                continue;
            }
            if (!(parser.style() == looks.back()))
                looks.push_back(parser.style());
            const Cell cell{quint32(piece.begin), quint32(looks.size() - 1)};
            const qsizetype at = cursor - kept;
            if (at < qsizetype(cells.size()))
                cells[size_t(at)] = cell;
            else
                cells.push_back(cell);
            ++cursor;
        }
    }

    QString out;
    out.reserve(keptEnd + qsizetype(cells.size()) * 2 + 16);
    out.append(line.first(keptEnd));
    TextStyle look = keptLook;
    qsizetype previousEnd = keptEnd;
    // Cells that lie side by side in the line as well go out as one stretch of it.
    qsizetype stretchBegin = keptEnd;
    auto flush = [&] {
        out.append(line.mid(stretchBegin, previousEnd - stretchBegin));
        stretchBegin = previousEnd;
    };
    // Where the last ESC that may start a sequence went out, or -1.
    qsizetype escAt = out.lastIndexOf(QChar(char16_t(0x1B)));
    for (const Cell &cell : cells) {
        const TextStyle &style = looks[cell.style];
        LineParser parser(line, cell.begin, style);
        LineParser::Piece piece;
        parser.next(piece);
        // A piece put beside another than it followed in the line could be read together with
        // what is before it: a UTF-8 continuation byte with a lead byte, anything after an ESC
        // that did not start a sequence. The look restated keeps them apart.
        bool apart = false;
        if (previousEnd != piece.begin) {
            const char16_t first = line[piece.begin].unicode();
            const qsizetype at = out.size() + previousEnd - stretchBegin;
            apart = (first >= 0x80 && first <= 0xBF) ||
                    (escAt >= 0 && at - escAt <= LineParser::MaxStringSequence);
        }
        if (!(style == look) || apart || previousEnd != piece.begin) {
            flush();
            if (!(style == look) || apart) {
                style.appendSgr(out);
                look = style;
            }
            stretchBegin = piece.begin;
        }
        if (piece.kind == LineParser::Kind::Control && piece.codePoint == 0x1B)
            escAt = out.size() + piece.begin - stretchBegin;
        previousEnd = piece.end;
    }
    flush();
    return out;
}

} // namespace Tervane::TerminalLine
