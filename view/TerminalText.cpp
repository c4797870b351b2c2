/*
 * Flattens a row of grid cells into a string and a parallel, ascending list of columns, which
 * lookups by column then search.
 */
#include "view/TerminalText.h"

#include <algorithm>

namespace Tervane {

void TerminalRowText::read(const TerminalScreen &screen, qint64 serial,
                           std::vector<TerminalScreen::Cell> &cells)
{
    text.clear();
    columns.clear();
    screen.readRow(serial, cells);
    text.reserve(qsizetype(cells.size()));
    columns.reserve(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        const TerminalScreen::Cell &cell = cells[c];
        // A cell of width 0 adds no text, so columns may skip: 4, then 6.
        if (cell.width == 0)
            continue;
        const char32_t ch = cell.ch < 0x20 ? U' ' : cell.ch;
        // Such a character takes two UTF-16 units; pushing its column twice keeps `columns` as
        // long as `text`.
        if (ch > 0xFFFF) {
            const char32_t both[1] = {ch};
            text += QString::fromUcs4(both, 1);
            columns.push_back(int(c));
            columns.push_back(int(c));
        } else {
            text += QChar(char16_t(ch));
            columns.push_back(int(c));
        }
    }
}

qsizetype TerminalRowText::indexAt(int column) const
{
    // With columns 0, 1, 3, column 2 gives index 2; past the last, the size.
    return qsizetype(std::lower_bound(columns.begin(), columns.end(), column) - columns.begin());
}

QString TerminalRowText::slice(int begin, int end) const
{
    const qsizetype from = indexAt(begin);
    const qsizetype to = indexAt(end);
    return to > from ? text.mid(from, to - from) : QString();
}

} // namespace Tervane
