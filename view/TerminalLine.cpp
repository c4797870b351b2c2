#include "view/TerminalLine.h"

#include "view/LineParser.h"

#include <vector>

namespace Tervane::TerminalLine {

namespace {

constexpr char16_t Cr = u'\r';
constexpr char16_t Bs = u'\b';
constexpr char16_t Tab = u'\t';
constexpr char16_t Bell = 0x07;
constexpr char16_t Esc = 0x1B;
// The erase to the end of the line, and the erase to the end of the screen, which on the line
// the device writes last does the same: shells send it after completing a word or redrawing
// an edited line.
constexpr QStringView Erases[] = {u"\x1b[K", u"\x1b[0K", u"\x1b[J", u"\x1b[0J"};

// What a piece does to the line. A bell moves nothing on a terminal: it takes no column.
enum class Action : quint8 { Write, Return, Back, Erase, Tab, Bell };

Action actionOf(QStringView line, const LineParser::Piece &piece)
{
    if (piece.kind == LineParser::Kind::Control) {
        if (piece.codePoint == Cr)
            return Action::Return;
        if (piece.codePoint == Bs)
            return Action::Back;
        if (piece.codePoint == Tab)
            return Action::Tab;
        if (piece.codePoint == Bell)
            return Action::Bell;
    } else if (piece.kind == LineParser::Kind::Escape) {
        const QStringView sequence = line.mid(piece.begin, piece.end - piece.begin);
        for (const QStringView erase : Erases) {
            if (sequence == erase)
                return Action::Erase;
        }
    }
    return Action::Write;
}

qsizetype nextStop(qsizetype column)
{
    return (column / TabColumns + 1) * TabColumns;
}

// One column of the drawn line: where its piece starts in the line, and its look. The
// columns a TAB passes over where the line was shorter are its own; each names the TAB.
struct Cell {
    quint32 begin;
    quint32 style; // index into the looks met on the way
    bool tab;
};

} // namespace

bool reworks(QStringView line)
{
    // The searches for single characters are vectorised by Qt: a line of megabytes is looked
    // through quickly, and only lines with an ESC are searched for an erase.
    if (line.indexOf(QChar(Bs)) >= 0)
        return true;
    if (line.size() > 1 && line.first(line.size() - 1).indexOf(QChar(Cr)) >= 0)
        return true;
    const qsizetype esc = line.indexOf(QChar(Esc));
    if (esc < 0)
        return false;
    for (const QStringView erase : Erases) {
        if (line.indexOf(erase, esc) >= 0)
            return true;
    }
    return false;
}

QString drawn(QStringView line, qsizetype start)
{
    start = qBound(qsizetype(0), start, line.size());

    // First walk: the columns are counted and the lowest one written or erased after the first
    // CR, BS or erase is found. Columns before it are drawn as received, with no cell kept for
    // them, so a long line with a BS near its end costs no more than a copy.
    qsizetype kept = -1; // columns drawn as received
    {
        LineParser parser(line, start, TextStyle());
        LineParser::Piece piece;
        qsizetype cursor = 0;
        qsizetype length = 0;
        bool moved = false;
        auto move = [&] {
            if (!moved)
                kept = cursor;
            moved = true;
        };
        while (parser.next(piece)) {
            switch (actionOf(line, piece)) {
            case Action::Return:
                move();
                cursor = 0;
                break;
            case Action::Back:
                move();
                cursor = qMax(qsizetype(0), cursor - 1);
                break;
            case Action::Erase:
                move();
                kept = qMin(kept, cursor);
                length = cursor;
                break;
            case Action::Tab: {
                const qsizetype stop = nextStop(cursor);
                if (moved && length < stop)
                    kept = qMin(kept, qMax(cursor, length));
                cursor = stop;
                length = qMax(length, stop);
                break;
            }
            case Action::Write:
                if (moved && cursor < kept)
                    kept = cursor;
                length = qMax(length, ++cursor);
                break;
            case Action::Bell:
                break;
            }
        }
        if (!moved)
            return line.toString();
    }

    // Second walk: the kept columns as one stretch of the line, then one cell per column from
    // `base` on (a TAB that reaches past the kept columns starts the cells).
    std::vector<TextStyle> looks{TextStyle()};
    std::vector<Cell> cells;
    qsizetype base = -1;
    qsizetype keptEnd = start; // where the stretch drawn as received ends
    TextStyle keptLook;        // the look in force at its end
    {
        LineParser parser(line, start, TextStyle());
        LineParser::Piece piece;
        qsizetype cursor = 0;
        auto startCells = [&] {
            if (base < 0)
                base = cursor;
        };
        auto lookNow = [&] {
            if (!(parser.style() == looks.back()))
                looks.push_back(parser.style());
            return quint32(looks.size() - 1);
        };
        while (parser.next(piece)) {
            const Action action = actionOf(line, piece);
            if (action == Action::Return || action == Action::Back) {
                startCells();
                cursor = action == Action::Return ? 0 : qMax(qsizetype(0), cursor - 1);
                continue;
            }
            if (action == Action::Erase) {
                startCells();
                cells.resize(size_t(cursor - base));
                continue;
            }
            if (action == Action::Bell) {
                // Among the columns drawn as received it stays, as a bell does in a line that
                // is not reworked; where the line is reworked it has no cell to be drawn in.
                if (base < 0) {
                    keptEnd = piece.end;
                    keptLook = parser.style();
                }
                continue;
            }
            const qsizetype reaches = action == Action::Tab ? nextStop(cursor) : cursor + 1;
            if (base < 0 && reaches <= kept) {
                keptEnd = piece.end;
                keptLook = parser.style();
                cursor = reaches;
                continue;
            }
            startCells();
            if (action == Action::Tab) {
                // Only where the line was shorter: what the TAB passes over stays.
                const Cell cell{quint32(piece.begin), lookNow(), true};
                for (qsizetype c = base + qsizetype(cells.size()); c < reaches; ++c)
                    cells.push_back(cell);
                cursor = reaches;
                continue;
            }
            const Cell cell{quint32(piece.begin), lookNow(), false};
            const qsizetype at = cursor - base;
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
    // Cells that lie side by side in the line as well go out as one stretch of it; after a
    // TAB's blank, which is not taken from the line, both are -1.
    qsizetype previousEnd = keptEnd;
    qsizetype stretchBegin = keptEnd;
    auto flush = [&] {
        if (previousEnd > stretchBegin)
            out.append(line.mid(stretchBegin, previousEnd - stretchBegin));
        stretchBegin = previousEnd;
    };
    // Where the last ESC that may start a sequence went out, or -1.
    qsizetype escAt = out.lastIndexOf(QChar(Esc));
    for (size_t i = 0; i < cells.size();) {
        const Cell &cell = cells[i];
        const TextStyle &style = looks[cell.style];
        if (cell.tab) {
            // The columns of one TAB's blank that nothing was written over: a TAB where they
            // reach its stop, else as many blanks.
            size_t next = i + 1;
            while (next < cells.size() && cells[next].tab && cells[next].begin == cell.begin)
                ++next;
            flush();
            if (!(style == look) ||
                (escAt >= 0 && out.size() - escAt <= LineParser::MaxStringSequence)) {
                style.appendSgr(out);
                look = style;
            }
            if ((base + qsizetype(next)) % TabColumns == 0)
                out.append(QChar(Tab));
            else
                out.append(QString(qsizetype(next - i), QChar(u' ')));
            previousEnd = stretchBegin = -1;
            i = next;
            continue;
        }
        LineParser parser(line, cell.begin, style);
        LineParser::Piece piece;
        parser.next(piece);
        // A piece put beside another than it followed in the line could be read together with
        // what is before it: a UTF-8 continuation byte with a lead byte, anything after an ESC
        // that did not start a sequence. The look restated keeps them apart.
        bool apart = false;
        if (previousEnd != piece.begin) {
            const char16_t first = line[piece.begin].unicode();
            const qsizetype at = out.size() + qMax(qsizetype(0), previousEnd - stretchBegin);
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
        if (piece.kind == LineParser::Kind::Control && piece.codePoint == Esc)
            escAt = out.size() + piece.begin - stretchBegin;
        previousEnd = piece.end;
        ++i;
    }
    flush();
    return out;
}

} // namespace Tervane::TerminalLine
