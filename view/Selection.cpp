#include "view/Selection.h"

#include "view/DrawnText.h"
#include "view/LineStore.h"

namespace Tervane {

std::pair<qsizetype, qsizetype> Selection::rangeIn(qint64 serial, qsizetype length) const
{
    if (isEmpty())
        return {0, 0};
    const TextPosition t = top();
    const TextPosition b = bottom();
    // The bottom place may lie at the start of the line below the last one selected (a line
    // selected whole); the top place at the end of a line selects nothing of it.
    if (serial > t.line || serial < b.line)
        return {0, 0};
    const qsizetype begin = serial == t.line ? qMin(t.offset, length) : 0;
    const qsizetype end = serial == b.line ? qMin(b.offset, length) : length;
    return {begin, qMax(begin, end)};
}

void Selection::dropBefore(qint64 serial)
{
    if (isEmpty())
        return;
    if (top().line < serial) {
        clear();
        return;
    }
    TextPosition &older = m_anchor.isAbove(m_caret) ? m_caret : m_anchor;
    if (older.line < serial)
        older = TextPosition{serial, 0};
}

QString Selection::copyText(const LineStore &lines, const std::function<bool(qint64)> &shown) const
{
    QString out;
    if (isEmpty())
        return out;
    const TextPosition t = top();
    const TextPosition b = bottom();
    const qint64 first = qMax(b.line, lines.first());
    const qint64 last = qMin(t.line, lines.end() - 1);
    // The bottom place at the very start of a line selects none of it: the line above ends in
    // the selection, so it takes its line break.
    const bool bottomEmpty = b.offset == 0 && b.line < t.line;
    qsizetype reserve = 0;
    for (qint64 serial = first; serial <= last; ++serial)
        reserve += lines.at(serial).size() + 1;
    out.reserve(reserve);
    bool any = false;
    for (qint64 serial = first; serial <= last; ++serial) {
        if (serial == b.line && bottomEmpty)
            continue;
        if (shown && !shown(serial))
            continue;
        if (any)
            out.append(QLatin1Char('\n'));
        any = true;
        const QStringView line = lines.at(serial);
        const auto [begin, end] = rangeIn(serial, line.size());
        DrawnText::append(out, line, begin, end);
    }
    // Whole lines (from the start of the newest to the end of the oldest) end with their line
    // break, as a selected line reads when pasted.
    const bool wholeBottom =
        bottomEmpty || (lines.contains(b.line) && b.offset >= lines.at(b.line).size());
    if (any && t.offset == 0 && wholeBottom)
        out.append(QLatin1Char('\n'));
    return out;
}

} // namespace Tervane
