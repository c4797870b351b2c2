/*
 * Searches lines for a word and keeps the hits in two deques that rise by line serial: one entry
 * per match, and one per line that has a match. setNeedle() starts over and scans all stored
 * lines, lineAdded() scans the newest, and both go through find(), which appends at the back.
 * dropBefore() takes from the front, so the order holds and the lookups can use binary search.
 */
#include "view/Finder.h"

#include "view/DrawnText.h"
#include "view/LineStore.h"

#include <QVarLengthArray>
#include <algorithm>

namespace Tervane {

namespace {

// Folds A to Z alone, by adding 32: 'A' (65) becomes 'a' (97). Other characters come back
// unchanged.
char16_t folded(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Where `needle` (ASCII, folded) lies in the ASCII `line` from `from` on, without regard to
// case, or -1: most lines are plain ASCII, and this is several times quicker than a general
// case-insensitive search for lines of a few dozen characters.
qsizetype indexOfAscii(QStringView line, const std::u16string &needle, qsizetype from)
{
    // The needle must have at least one character, as its first is read at once; find() takes this
    // path only then.
    const qsizetype n = qsizetype(needle.size());
    const char16_t *data = line.utf16();
    const char16_t first = needle[0];
    for (qsizetype i = from; i + n <= line.size(); ++i) {
        if (folded(data[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && folded(data[i + k]) == needle[size_t(k)])
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

} // namespace

// A needle with a character outside printable ASCII leaves m_asciiNeedle empty, which sends find()
// down the general path for every line.
void Finder::setNeedle(const QString &needle, const LineStore &lines)
{
    clear();
    m_needle = needle;
    m_asciiNeedle.clear();
    const bool ascii = std::all_of(needle.begin(), needle.end(), [](QChar ch) {
        return ch.unicode() >= 0x20 && ch.unicode() < 0x7F;
    });
    if (ascii)
        for (QChar ch : needle)
            m_asciiNeedle.push_back(folded(ch.unicode()));
    if (m_needle.isEmpty())
        return;
    for (qint64 serial = lines.first(); serial < lines.end(); ++serial)
        find(lines, serial);
}

// To be called once after each line is stored: a second call would append the same matches again,
// and a line passed over is not searched later.
void Finder::lineAdded(const LineStore &lines)
{
    if (!m_needle.isEmpty() && lines.count() > 0)
        find(lines, lines.end() - 1);
}

void Finder::find(const LineStore &lines, qint64 serial)
{
    const QStringView line = lines.at(serial);
    QVarLengthArray<Match, 8> found;
    // Here offsets in the drawn text are also raw offsets, so none need converting. Each search
    // resumes behind the last match, so matches do not overlap: "aa" in "aaaa" is found at 0 and
    // 2, not at 1.
    if (!m_asciiNeedle.empty() && DrawnText::isPlain(line)) {
        // Most lines are drawn as they are: searched in place.
        for (qsizetype at = indexOfAscii(line, m_asciiNeedle, 0); at >= 0;
             at = indexOfAscii(line, m_asciiNeedle, at + m_needle.size()))
            found.append({serial, at, at + m_needle.size()});
    } else {
        const QString drawn = DrawnText::of(line);
        for (qsizetype at = drawn.indexOf(m_needle, 0, Qt::CaseInsensitive); at >= 0;
             at = drawn.indexOf(m_needle, at + m_needle.size(), Qt::CaseInsensitive)) {
            // The search ran on the drawn text, but matches are kept in raw offsets, so both ends
            // are mapped back.
            const qsizetype begin = DrawnText::rawOffset(line, at);
            const qsizetype end = DrawnText::rawOffset(line, at + m_needle.size());
            found.append({serial, begin, end});
        }
    }
    if (found.isEmpty())
        return;
    m_lines.push_back(serial);
    // Found left to right, stored right to left: for "ab" in "ab xab" the match at 4 is appended
    // before the one at 0.
    for (qsizetype i = found.size() - 1; i >= 0; --i)
        m_matches.push_back(found[i]);
}

// Removing from the front shifts the indexes that remain, so an index kept from before the call
// may mean another match afterwards.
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
    m_asciiNeedle.clear();
    m_matches.clear();
    m_lines.clear();
}

std::pair<qsizetype, qsizetype> Finder::matchesIn(qint64 serial) const
{
    const auto first = std::lower_bound(m_matches.begin(), m_matches.end(), serial,
                                        [](const Match &m, qint64 s) { return m.line < s; });
    // Matches of one line lie next to each other. With none, both ends are equal and the range is
    // empty.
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
