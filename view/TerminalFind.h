#pragma once

#include "view/TerminalText.h"

#include <QString>
#include <deque>

namespace Tervane {

// Every match of a word in the terminal's scrollback and screen, without regard to case, each
// within one row, oldest first. Rows the screen pushed into the scrollback are searched once;
// the screen's rows again at each update, as the device rewrites them.
class TerminalFind {
public:
    struct Match {
        qint64 row;
        int begin; // columns [begin, end)
        int end;
        bool operator==(const Match &) const = default;
    };

    void setNeedle(const QString &needle, const TerminalScreen &screen);
    const QString &needle() const { return m_needle; }
    void clear();
    // Brings the matches up to what the screen holds now.
    void update(const TerminalScreen &screen);
    // Searches everything again (after a resize re-laid the rows, or Clear Buffer).
    void rescan(const TerminalScreen &screen);

    qsizetype count() const { return qsizetype(m_matches.size()); }
    const Match &at(qsizetype index) const { return m_matches[size_t(index)]; }
    // The matches in row `serial`: indexes [first, last).
    std::pair<qsizetype, qsizetype> matchesIn(qint64 serial) const;
    // The index of `match`, or of the nearest one before it; -1 when none is.
    qsizetype indexAtOrBefore(const Match &match) const;

private:
    void scan(const TerminalScreen &screen, qint64 from, qint64 to);

    QString m_needle;
    std::deque<Match> m_matches;
    // Rows before this are final: the scrollback searched.
    qint64 m_final = 0;
    TerminalRowText m_row;
    std::vector<TerminalScreen::Cell> m_cells;
};

} // namespace Tervane
