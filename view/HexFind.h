#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

namespace Tervane {

class HexRows;

// Every place a run of bytes occurs in the hex view's bytes, across row breaks (but not from
// received bytes into sent ones), kept current as bytes arrive and the oldest are dropped.
// Matches do not overlap; they are held oldest first by the offset of their first byte.
class HexFind {
public:
    // Hex byte pairs as a reader types them: "01 03", "0103", "0x01,0x03". Blanks, commas and
    // "0x" only separate. nullopt for anything else or an odd count of digits, with `fault`
    // saying what and where.
    static std::optional<QByteArray> parse(const QString &text, QString *fault = nullptr);

    // Finds `needle` in everything `rows` holds; an empty needle finds nothing.
    void setNeedle(const QByteArray &needle, const HexRows &rows);
    const QByteArray &needle() const { return m_needle; }
    // Looks at the bytes that arrived since, and forgets matches in dropped bytes.
    void update(const HexRows &rows);
    void clear();

    qsizetype count() const { return qsizetype(m_matches.size()); }
    // More matches than are counted: the rest were not kept.
    bool isCapped() const { return m_capped; }
    qint64 at(qsizetype index) const { return m_matches[size_t(index)]; }
    qint64 length() const { return m_needle.size(); }
    // The rows that hold a match or part of one, oldest first.
    const std::deque<qint64> &matchRows() const { return m_rows; }
    // Indexes [first, last) of the matches that touch bytes [begin, end).
    std::pair<qsizetype, qsizetype> matchesIn(qint64 begin, qint64 end) const;

    static constexpr qsizetype MaxMatches = 1000000;

private:
    bool sameKind(const HexRows &rows, qint64 begin) const;

    QByteArray m_needle;
    std::deque<qint64> m_matches;
    std::deque<qint64> m_rows;
    // The first offset not yet tried as a match's start.
    qint64 m_scanned = 0;
    bool m_capped = false;
};

} // namespace Tervane
