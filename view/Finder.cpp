#include "view/Finder.h"

#include "view/DrawnText.h"
#include "view/LineStore.h"

#include <QVarLengthArray>
#include <algorithm>

namespace Tervane {

void Finder::setNeedle(const QString &needle, const LineStore &lines)
{
    clear();
    m_needle = needle;
    if (m_needle.isEmpty())
        return;
    for (qint64 serial = lines.first(); serial < lines.end(); ++serial)
        find(lines, serial);
}

void Finder::lineAdded(const LineStore &lines)
{
    if (!m_needle.isEmpty() && lines.count() > 0)
        find(lines, lines.end() - 1);
}

void Finder::find(const LineStore &lines, qint64 serial)
{
    const QStringView line = lines.at(serial);
    QVarLengthArray<Match, 8> found;
    if (DrawnText::isPlain(line)) {
        // Most lines are drawn as they are: searched in place.
        for (qsizetype at = line.indexOf(m_needle, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(m_needle, at + m_needle.size(), Qt::CaseInsensitive))
            found.append({serial, at, at + m_needle.size()});
    } else {
        const QString drawn = DrawnText::of(line);
        for (qsizetype at = drawn.indexOf(m_needle, 0, Qt::CaseInsensitive); at >= 0;
             at = drawn.indexOf(m_needle, at + m_needle.size(), Qt::CaseInsensitive)) {
            const qsizetype begin = DrawnText::rawOffset(line, at);
            const qsizetype end = DrawnText::rawOffset(line, at + m_needle.size());
            found.append({serial, begin, end});
        }
    }
    if (found.isEmpty())
        return;
    m_lines.push_back(serial);
    for (qsizetype i = found.size() - 1; i >= 0; --i)
        m_matches.push_back(found[i]);
}

void Finder::dropBefore(qint64 serial)
{
    while (!m_matches.empty() && m_matches.front().line < serial)
        m_matches.pop_front();
    while (!m_lines.empty() && m_lines.front() < serial)
        m_lines.pop_front();
}

void Finder::clear()
{
    m_needle.clear();
    m_matches.clear();
    m_lines.clear();
}

std::pair<qsizetype, qsizetype> Finder::matchesIn(qint64 serial) const
{
    const auto first = std::lower_bound(m_matches.begin(), m_matches.end(), serial,
                                        [](const Match &m, qint64 s) { return m.line < s; });
    auto last = first;
    while (last != m_matches.end() && last->line == serial)
        ++last;
    return {first - m_matches.begin(), last - m_matches.begin()};
}

qsizetype Finder::lineAtOrBefore(qint64 serial) const
{
    const auto it = std::upper_bound(m_lines.begin(), m_lines.end(), serial);
    return (it - m_lines.begin()) - 1;
}

bool Finder::lineMatches(qint64 serial) const
{
    return std::binary_search(m_lines.begin(), m_lines.end(), serial);
}

} // namespace Tervane
