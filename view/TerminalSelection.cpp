/*
 * Turns an anchor and a caret, held as row serials and columns, into column ranges, copied text
 * and word bounds. The end column is exclusive throughout. text() makes several separately locked
 * calls on the screen, so a caller needs a TerminalScreen::Lock around it to copy one state while
 * another thread feeds.
 */
#include "view/TerminalSelection.h"

namespace Tervane {

namespace {

bool isWordChar(QChar c)
{
    // What a path, a host name or an option is made of selects as one word.
    return c.isLetterOrNumber() || QStringView(u"_-.~/@:+%=").contains(c);
}

} // namespace

std::pair<int, int> TerminalSelection::columnsIn(qint64 serial, int columns) const
{
    if (isEmpty())
        return {0, 0};
    const CellPlace b = begin();
    const CellPlace e = end();
    if (serial < b.row || serial > e.row)
        return {0, 0};
    // From row 5, column 10 to row 7, column 3 on 80 columns, the rows give {10, 80}, {0, 80} and
    // {0, 3}.
    const int from = serial == b.row ? b.column : 0;
    const int to = serial == e.row ? e.column : columns;
    return {from, qMax(from, to)};
}

void TerminalSelection::dropBefore(qint64 serial)
{
    if (isEmpty())
        return;
    if (end().row < serial) {
        clear();
        return;
    }
    // Both ends are clamped because either may be the earlier one; which is anchor and which is
    // caret stays as it was.
    auto clamp = [serial](CellPlace &p) {
        if (p.row < serial)
            p = {serial, 0};
    };
    clamp(m_anchor);
    clamp(m_caret);
}

QString TerminalSelection::text(const TerminalScreen &screen) const
{
    if (isEmpty())
        return {};
    const CellPlace b = begin();
    const CellPlace e = end();
    const qint64 first = qMax(b.row, screen.firstRow());
    const qint64 last = qMin(e.row, screen.endRow() - 1);
    TerminalRowText row;
    std::vector<TerminalScreen::Cell> cells;
    QString out;
    for (qint64 r = first; r <= last; ++r) {
        row.read(screen, r, cells);
        const int from = r == b.row ? b.column : 0;
        const bool toEnd = r != e.row;
        const int to = toEnd ? int(cells.size()) + 1 : e.column;
        QString part = row.slice(from, to);
        const bool continues = screen.rowContinues(r);
        // A row that ran on keeps its blanks: they stand between its words and the next row's.
        if (!continues || !toEnd) {
            qsizetype n = part.size();
            while (n > 0 && part[n - 1] == QLatin1Char(' '))
                --n;
            part.truncate(n);
        }
        out += part;
        // Joined rows get no break: "foo " running on into "bar" copies as "foo bar", otherwise as
        // two lines.
        if (r < last && !continues)
            out += QLatin1Char('\n');
    }
    return out;
}

std::pair<int, int> TerminalSelection::wordAt(const TerminalRowText &text, int column)
{
    const qsizetype at = text.indexAt(column);
    if (at >= text.text.size() || !isWordChar(text.text[at]))
        return {column, column};
    qsizetype b = at;
    while (b > 0 && isWordChar(text.text[b - 1]))
        --b;
    qsizetype e = at;
    while (e < text.text.size() && isWordChar(text.text[e]))
        ++e;
    // In "ls -l foo", column 4 gives {3, 5}. A following character's own column ends the word, so
    // a wide last character counts whole. The word holds at least one character, so e - 1 is
    // valid.
    const int endColumn =
        e < text.text.size() ? text.columns[size_t(e)] : text.columns[size_t(e - 1)] + 1;
    return {text.columns[size_t(b)], endColumn};
}

} // namespace Tervane
