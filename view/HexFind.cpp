/*
 * Finds a byte sequence in the stored rows and goes on from where it stopped as more bytes come
 * in. setNeedle() resets the results and lets update() scan from the first byte held; later
 * update() calls resume at m_scanned. Match offsets and touched rows are appended in rising order,
 * so dropped ones leave from the front and matchesIn() can search by halves.
 */
#include "view/HexFind.h"

#include "serial/SendText.h"
#include "view/HexRows.h"

#include <algorithm>
#include <cstring>

namespace Tervane {

std::optional<QByteArray> HexFind::parse(const QString &text, QString *fault)
{
    // The same reading as a hex send; only the words of a fault are the find field's own.
    const HexBytes hex = parseHexBytes(text);
    if (hex.ok())
        return hex.bytes;
    // Fault positions count from 0; the reader is told them from 1.
    if (fault)
        *fault = hex.fault.kind == HexFault::OddDigit
                     ? QStringLiteral("Odd digit at %1").arg(hex.fault.index + 1)
                     : QStringLiteral("Not hex: \"%1\" at %2")
                           .arg(hex.fault.character)
                           .arg(hex.fault.index + 1);
    return std::nullopt;
}

void HexFind::setNeedle(const QByteArray &needle, const HexRows &rows)
{
    m_needle = needle;
    m_matches.clear();
    m_rows.clear();
    m_capped = false;
    m_scanned = rows.firstByte();
    update(rows);
}

void HexFind::clear()
{
    m_needle.clear();
    m_matches.clear();
    m_rows.clear();
    m_capped = false;
    m_scanned = 0;
}

// Compares the kind of every row the match touches with that of its first row; a match within one
// row passes at once.
bool HexFind::sameKind(const HexRows &rows, qint64 begin) const
{
    // A match never joins what was sent to what came back.
    const qint64 first = rows.rowOf(begin);
    const qint64 last = rows.rowOf(begin + m_needle.size() - 1);
    const bool sent = rows.row(first).sent;
    for (qint64 r = first + 1; r <= last; ++r)
        if (rows.row(r).sent != sent)
            return false;
    return true;
}

void HexFind::update(const HexRows &rows)
{
    const qint64 first = rows.firstByte();
    while (!m_matches.empty() && m_matches.front() < first)
        m_matches.pop_front();
    while (!m_rows.empty() && m_rows.front() < rows.firstRow())
        m_rows.pop_front();
    const qsizetype n = m_needle.size();
    if (n == 0)
        return;
    qint64 from = qMax(m_scanned, first);
    // The last offset where a whole match still fits. With 10 bytes and a needle of 3 it is 7;
    // starts at 8 and 9 wait for more bytes.
    const qint64 lastStart = rows.endByte() - n;
    if (from > lastStart)
        return;
    const char lead = m_needle[0];
    const char *needle = m_needle.constData();
    const bool checkKind = rows.hasSent();
    // Carried across runs: a match that ends in a later run keeps that run from starting a new one
    // inside it.
    qint64 next = from;
    // Matches come in order: the rows they touch are walked to, not searched for.
    qint64 row = -1;
    // Works because the offsets asked for never fall: a match's first byte, its last, then the
    // next match beyond it. One search finds the first row, and steps do the rest.
    auto rowOf = [&rows, &row](qint64 offset) {
        if (row < 0)
            row = rows.rowOf(offset);
        while (rows.rowEnd(row) <= offset)
            ++row;
        return row;
    };
    rows.forEachRun(from, lastStart + 1, [&](qint64 runStart, const char *data, qint64 size) {
        qint64 i = qMax(next, runStart) - runStart;
        while (i < size) {
            // memchr skips quickly to the next place the first byte occurs; the full comparison is
            // made there alone.
            const void *hit = std::memchr(data + i, lead, size_t(size - i));
            if (!hit)
                break;
            i = static_cast<const char *>(hit) - data;
            const qint64 at = runStart + i;
            // The match may run on past this run's end, into the next chunk.
            bool equal = true;
            for (qsizetype k = 1; k < n && equal; ++k)
                equal = rows.byteAt(at + k) == quint8(needle[k]);
            if (equal && (!checkKind || sameKind(rows, at))) {
                if (qsizetype(m_matches.size()) < MaxMatches) {
                    m_matches.push_back(at);
                    const qint64 firstRow = rowOf(at);
                    const qint64 last = rowOf(at + n - 1);
                    // Two matches in one row, or one that begins where the last ended, must not
                    // list a row twice.
                    for (qint64 r = firstRow; r <= last; ++r)
                        if (m_rows.empty() || r > m_rows.back())
                            m_rows.push_back(r);
                } else {
                    // Stays set until the needle is set anew or cleared, even if old matches are
                    // dropped meanwhile.
                    m_capped = true;
                }
                next = at + n;
                i += n;
            } else {
                ++i;
            }
        }
    });
    // Not past the starts that could not be tried yet, but past the end of the last match, so the
    // next call finds no overlap.
    m_scanned = qMax(next, lastStart + 1);
}

std::pair<qsizetype, qsizetype> HexFind::matchesIn(qint64 begin, qint64 end) const
{
    const qint64 n = m_needle.size();
    // A match that starts up to n - 1 bytes before `begin` still reaches into the range: with n =
    // 3 and begin = 16, one at 14 covers byte 16, one at 13 does not.
    const auto first = std::lower_bound(m_matches.begin(), m_matches.end(), begin - n + 1);
    const auto last = std::lower_bound(first, m_matches.end(), end);
    return {qsizetype(first - m_matches.begin()), qsizetype(last - m_matches.begin())};
}

} // namespace Tervane
