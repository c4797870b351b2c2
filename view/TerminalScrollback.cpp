#include "view/TerminalScrollback.h"

#include <cstddef>
#include <cstring>

namespace Tervane {

namespace {

bool isBlank(const TerminalScreen::Cell &cell)
{
    return (cell.ch == 0 || cell.ch == U' ') && cell.width == 1 && cell.attrs == 0 &&
           cell.foreground == TerminalColour{} && cell.background == TerminalColour{};
}

// The colours and looks compared as the bytes that hold them, at once: cells written with
// one pen are copies of it. Cells that differ only where nothing is kept (the padding) start
// a run of the same look, which reads back the same.
bool sameLook(const TerminalScreen::Cell &a, const TerminalScreen::Cell &b)
{
    using Cell = TerminalScreen::Cell;
    constexpr size_t from = offsetof(Cell, foreground);
    constexpr size_t to = offsetof(Cell, attrs) + sizeof(Cell::attrs);
    static_assert(offsetof(Cell, background) > from && offsetof(Cell, background) < to);
    return std::memcmp(reinterpret_cast<const char *>(&a) + from,
                       reinterpret_cast<const char *>(&b) + from, to - from) == 0;
}

} // namespace

void TerminalScrollback::push(const Cell *cells, int count, bool continues)
{
    while (count > 0 && isBlank(cells[count - 1]))
        --count;
    Row row;
    if (limit_ > 0 && qsizetype(rows_.size()) >= limit_) {
        // Full: the oldest row's storage takes the new one, with no allocation while a flood
        // goes on. It is let go when it is much larger than the new row needs.
        row = std::move(rows_.front());
        rows_.pop_front();
        if (row.chars.capacity() > 2 * size_t(count) + 16)
            row.chars = {};
        if (row.runs.capacity() > 16)
            row.runs = {};
        row.runs.clear();
    }
    row.continues = continues;
    row.chars.resize(size_t(count));
    char32_t *chars = row.chars.data();
    // One pass: a flood's rows are mostly of one look, so a run is compared, rarely made.
    const Cell *look = nullptr;
    for (int i = 0; i < count; ++i) {
        const Cell &cell = cells[i];
        chars[i] = cell.width == 0 ? RightHalf : cell.ch;
        if (!look || !sameLook(cell, *look)) {
            row.runs.push_back({quint16(i), cell.attrs, cell.foreground, cell.background});
            look = &cell;
        }
    }
    rows_.push_back(std::move(row));
    ++end_;
    trim();
}

bool TerminalScrollback::popNewest(std::vector<Cell> &cells, bool &continues)
{
    if (rows_.empty())
        return false;
    read(end_ - 1, cells);
    continues = rows_.back().continues;
    rows_.pop_back();
    --end_;
    return true;
}

void TerminalScrollback::clear()
{
    rows_.clear();
}

void TerminalScrollback::setLimit(qsizetype rows)
{
    limit_ = qMax<qsizetype>(0, rows);
    trim();
}

void TerminalScrollback::trim()
{
    while (qsizetype(rows_.size()) > limit_)
        rows_.pop_front();
}

void TerminalScrollback::read(qint64 serial, std::vector<Cell> &cells) const
{
    cells.clear();
    if (!holds(serial))
        return;
    const Row &r = row(serial);
    cells.resize(r.chars.size());
    size_t run = 0;
    for (size_t i = 0; i < r.chars.size(); ++i) {
        while (run + 1 < r.runs.size() && r.runs[run + 1].start <= i)
            ++run;
        Cell &cell = cells[i];
        const Run &look = r.runs[run];
        cell.attrs = look.attrs;
        cell.foreground = look.foreground;
        cell.background = look.background;
        if (r.chars[i] == RightHalf) {
            cell.ch = 0;
            cell.width = 0;
        } else {
            cell.ch = r.chars[i];
            cell.width = i + 1 < r.chars.size() && r.chars[i + 1] == RightHalf ? 2 : 1;
        }
    }
}

QString TerminalScrollback::text(qint64 serial) const
{
    if (!holds(serial))
        return {};
    const Row &r = row(serial);
    QString out;
    out.reserve(qsizetype(r.chars.size()));
    for (char32_t ch : r.chars) {
        if (ch == RightHalf)
            continue;
        if (ch == 0)
            ch = U' ';
        if (QChar::requiresSurrogates(ch)) {
            out += QChar(QChar::highSurrogate(ch));
            out += QChar(QChar::lowSurrogate(ch));
        } else {
            out += QChar(char16_t(ch));
        }
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

bool TerminalScrollback::continues(qint64 serial) const
{
    return holds(serial) && row(serial).continues;
}

} // namespace Tervane
