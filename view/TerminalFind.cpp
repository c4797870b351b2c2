/*
 * Searches the terminal's rows for a needle and keeps the matches sorted by row and column, an
 * order the binary searches at the end rely on. m_final divides the rows: update() keeps the
 * matches before it, drops those from it on and scans from there to the end, then moves it to the
 * top of the screen. rescan() starts over by setting it back to the first row.
 */
#include "view/TerminalFind.h"

#include <algorithm>

namespace Tervane {

void TerminalFind::clear()
{
    m_needle.clear();
    m_matches.clear();
}

void TerminalFind::setNeedle(const QString &needle, const TerminalScreen &screen)
{
    m_needle = needle;
    rescan(screen);
}

void TerminalFind::rescan(const TerminalScreen &screen)
{
    m_matches.clear();
    m_final = screen.firstRow();
    update(screen);
}

void TerminalFind::update(const TerminalScreen &screen)
{
    if (m_needle.isEmpty()) {
        m_matches.clear();
        return;
    }
    // Rows taken back from the scrollback (the grid grew) are the screen's again.
    if (screen.screenTop() < m_final) {
        rescan(screen);
        return;
    }
    const qint64 first = screen.firstRow();
    while (!m_matches.empty() && m_matches.front().row < first)
        m_matches.pop_front();
    while (!m_matches.empty() && m_matches.back().row >= m_final)
        m_matches.pop_back();
    scan(screen, qMax(first, m_final), screen.endRow());
    m_final = screen.screenTop();
}

void TerminalFind::scan(const TerminalScreen &screen, qint64 from, qint64 to)
{
    for (qint64 r = from; r < to; ++r) {
        m_row.read(screen, r, m_cells);
        qsizetype at = 0;
        while ((at = m_row.text.indexOf(m_needle, at, Qt::CaseInsensitive)) >= 0) {
            const qsizetype last = at + m_needle.size() - 1;
            m_matches.push_back({r, m_row.columns[size_t(at)], m_row.columns[size_t(last)] + 1});
            // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2, not at 1.
            at += qMax(qsizetype(1), m_needle.size());
        }
    }
}

std::pair<qsizetype, qsizetype> TerminalFind::matchesIn(qint64 serial) const
{
    const auto lo = std::lower_bound(m_matches.begin(), m_matches.end(), serial,
                                     [](const Match &m, qint64 s) { return m.row < s; });
    const auto hi = std::upper_bound(lo, m_matches.end(), serial,
                                     [](qint64 s, const Match &m) { return s < m.row; });
    return {lo - m_matches.begin(), hi - m_matches.begin()};
}

qsizetype TerminalFind::indexAtOrBefore(const Match &match) const
{
    const auto it = std::upper_bound(
        m_matches.begin(), m_matches.end(), match, [](const Match &a, const Match &b) {
            return a.row < b.row || (a.row == b.row && a.begin < b.begin);
        });
    // upper_bound gives the first match after `match`, so the one before it is equal or the
    // nearest earlier. With matches in rows 3 and 5, row 4 gives 0 and row 2 gives -1.
    return qsizetype(it - m_matches.begin()) - 1;
}

} // namespace Tervane
