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

// Whether the piece at `begin` reads on into what follows it: a lone UTF-8 lead byte or a lone
// ESC. Put beside another piece than before, it must be kept apart from it.
bool readsOn(QStringView line, qsizetype begin, qsizetype end)
{
    if (end - begin != 1)
        return false;
    const char16_t c = line[begin].unicode();
    return c == 0x1B || (c >= 0xC2 && c <= 0xF4);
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
    qsizetype keptLast = -1;   // where its last piece starts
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
                keptLast = piece.begin;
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
    qsizetype previousBegin = keptLast;
    qsizetype previousEnd = keptEnd;
    for (const Cell &cell : cells) {
        const TextStyle &style = looks[cell.style];
        LineParser parser(line, cell.begin, style);
        LineParser::Piece piece;
        parser.next(piece);
        const bool apart = previousBegin >= 0 && readsOn(line, previousBegin, previousEnd) &&
                           previousEnd != piece.begin;
        if (!(style == look) || apart) {
            style.appendSgr(out);
            look = style;
        }
        out.append(line.mid(piece.begin, piece.end - piece.begin));
        previousBegin = piece.begin;
        previousEnd = piece.end;
    }
    return out;
}

} // namespace Tervane::TerminalLine
