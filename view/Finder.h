#pragma once

#include <QString>
#include <deque>
#include <string>

namespace Tervane {

class LineStore;

// Every match of a word in the view's lines, in their drawn text and without regard to case,
// kept current as lines arrive and the oldest are dropped. Matches are held in the order they
// are read on screen backwards: index 0 is the last one on screen (the oldest line's rightmost
// match), the highest index the first (the newest line's leftmost), so arriving lines append.
class Finder {
public:
    struct Match {
        qint64 line;     // the line's serial
        qsizetype begin; // raw offsets into the line's display text
        qsizetype end;
    };

    // Finds `needle` in every line of `lines`; an empty needle finds nothing.
    void setNeedle(const QString &needle, const LineStore &lines);
    const QString &needle() const { return m_needle; }
    // Adds the matches of the newest line of `lines`.
    void lineAdded(const LineStore &lines);
    // Forgets lines older than `serial`.
    void dropBefore(qint64 serial);
    void clear();

    qsizetype count() const { return qsizetype(m_matches.size()); }
    const Match &at(qsizetype index) const { return m_matches[size_t(index)]; }
    // Indexes [first, last) of the matches in line `serial`.
    std::pair<qsizetype, qsizetype> matchesIn(qint64 serial) const;

    // Lines with at least one match, oldest first.
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    qint64 line(qsizetype index) const { return m_lines[size_t(index)]; }
    // Index of the newest matching line not newer than `serial`, or -1.
    qsizetype lineAtOrBefore(qint64 serial) const;
    bool lineMatches(qint64 serial) const;

private:
    void find(const LineStore &lines, qint64 serial);

    QString m_needle;
    std::u16string m_asciiNeedle; // the needle folded to lower case, when it is ASCII
    std::deque<Match> m_matches;
    std::deque<qint64> m_lines;
};

} // namespace Tervane
