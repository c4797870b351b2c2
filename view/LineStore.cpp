/*
 * Packs received text into blocks and gives each line, received or sent, one entry in m_entries,
 * found at its serial minus m_first. The sign of Entry::block tells the two apart: from 0 up it
 * numbers a block, below 0 it is the complement of a sent number. Both numbers count on while the
 * fronts are dropped, so readers subtract m_firstBlock or m_firstSent. Serials passed in must be
 * ones that contains() accepts.
 */
#include "view/LineStore.h"

#include "view/TerminalLine.h"

#include <algorithm>

namespace Tervane {

void LineStore::append(QStringView line, qsizetype start)
{
    const qsizetype length = line.size();
    if (TerminalLine::reworks(line))
        m_drawn.push_back(Drawn{end(), TerminalLine::drawn(line, start)});
    // A line never spans two blocks and a block never outgrows its reserve, so text already stored
    // stays where it is.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < length) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(qMax(BlockChars, length));
    }
    QString &block = m_blocks.back();
    // Until its entry is pushed, end() is this line's own serial, so the last drawn text belongs
    // to it only when the two agree.
    const bool reworked = !m_drawn.empty() && m_drawn.back().serial == end();
    m_entries.push_back(Entry{m_firstBlock + qint64(m_blocks.size()) - 1,
                              qBound(qsizetype(0), start, qMin(length, MaxStart)),
                              quint32(block.size()), quint32(length) | (reworked ? Reworked : 0)});
    block.append(line);
    m_textLength += length + 2;
}

void LineStore::appendSent(const QString &line)
{
    // Sent number 0 is stored as -1 and 1 as -2. The entry goes in first, so end() - 1 below is
    // this line's serial.
    m_entries.push_back(Entry{~(m_firstSent + qint64(m_sent.size())), 0, 0, quint32(line.size())});
    m_sent.push_back(Sent{end() - 1, line});
}

qint64 LineStore::receivedSerial(qsizetype newer) const
{
    // Received line r (counted from the oldest) has the serial first + r + the count of sent
    // lines before it. Sent line j has serial - first - j received lines before it, a count that
    // never falls, so those before line r are found by halving.
    const qsizetype received = receivedCount() - 1 - newer;
    qsizetype low = 0;
    qsizetype high = sentCount();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (m_sent[size_t(mid)].serial - m_first - mid <= received)
            low = mid + 1;
        else
            high = mid;
    }
    return m_first + received + low;
}

std::vector<qint64> LineStore::shortenOldestSent(qsizetype count, const QString &shorter)
{
    std::vector<qint64> changed;
    count = qMin(count, sentKept());
    for (qsizetype i = 0; i < count; ++i) {
        Sent &s = m_sent[size_t(m_sentShortened)];
        s.text = shorter;
        m_entries[size_t(s.serial - m_first)].length = quint32(shorter.size());
        changed.push_back(s.serial);
        ++m_sentShortened;
    }
    return changed;
}

void LineStore::clear()
{
    m_blocks.clear();
    m_entries.clear();
    m_drawn.clear();
    m_firstBlock = 0;
    m_first = 0;
    m_textLength = 0;
    m_sent.clear();
    m_firstSent = 0;
    m_sentShortened = 0;
}

void LineStore::dropOldest(qsizetype count)
{
    count = qMin(count, qsizetype(m_entries.size()));
    for (qsizetype i = 0; i < count; ++i) {
        if (m_entries.front().block < 0) {
            m_sent.pop_front();
            ++m_firstSent;
            m_sentShortened = qMax(qsizetype(0), m_sentShortened - 1);
        } else {
            m_textLength -= qsizetype(m_entries.front().length & ~Reworked) + 2;
        }
        m_entries.pop_front();
    }
    m_first += count;
    while (!m_drawn.empty() && m_drawn.front().serial < m_first)
        m_drawn.pop_front();
    // clear() restarts the counters, but serials must go on after everything is dropped. Block
    // numbers may restart, as no entry refers to one.
    if (m_entries.empty()) {
        const qint64 serial = m_first;
        const qint64 firstSent = m_firstSent;
        clear();
        m_first = serial;
        m_firstSent = firstSent;
        return;
    }
    // Blocks before the oldest received line's own are no longer read.
    const auto oldestReceived = std::find_if(m_entries.begin(), m_entries.end(),
                                             [](const Entry &e) { return e.block >= 0; });
    // With only sent lines left, the newest block stays for the next append: of blocks 4 to 6,
    // keepFrom is 6.
    const qint64 keepFrom = oldestReceived == m_entries.end()
                                ? m_firstBlock + qint64(m_blocks.size()) - 1
                                : oldestReceived->block;
    while (m_firstBlock < keepFrom) {
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

QStringView LineStore::received(qint64 serial) const
{
    const Entry &e = m_entries[size_t(serial - m_first)];
    if (e.block < 0)
        return m_sent[size_t(~e.block - m_firstSent)].text;
    return QStringView(m_blocks[size_t(e.block - m_firstBlock)])
        .mid(e.offset, e.length & ~Reworked);
}

QStringView LineStore::at(qint64 serial) const
{
    const Entry &e = m_entries[size_t(serial - m_first)];
    if (e.block < 0)
        return m_sent[size_t(~e.block - m_firstSent)].text;
    if (!(e.length & Reworked)) [[likely]]
        return QStringView(m_blocks[size_t(e.block - m_firstBlock)]).mid(e.offset, e.length);
    // Drawn texts are added in rising serial order and the flag is set only where one exists, so
    // the search lands on this line's own.
    const auto drawn = std::lower_bound(m_drawn.begin(), m_drawn.end(), serial,
                                        [](const Drawn &d, qint64 s) { return d.serial < s; });
    return drawn->text;
}

} // namespace Tervane
