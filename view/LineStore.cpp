#include "view/LineStore.h"

#include "view/TerminalLine.h"

#include <algorithm>

namespace Tervane {

void LineStore::append(QStringView line, qsizetype start)
{
    const qsizetype length = line.size();
    if (TerminalLine::reworks(line))
        m_drawn.push_back(Drawn{end(), TerminalLine::drawn(line, start)});
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < length) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(qMax(BlockChars, length));
    }
    QString &block = m_blocks.back();
    const bool reworked = !m_drawn.empty() && m_drawn.back().serial == end();
    m_entries.push_back(Entry{m_firstBlock + qint64(m_blocks.size()) - 1, quint32(block.size()),
                              quint32(length) | (reworked ? Reworked : 0)});
    block.append(line);
    m_textLength += length + 2;
}

void LineStore::clear()
{
    m_blocks.clear();
    m_entries.clear();
    m_drawn.clear();
    m_firstBlock = 0;
    m_first = 0;
    m_textLength = 0;
}

void LineStore::dropOldest(qsizetype count)
{
    count = qMin(count, qsizetype(m_entries.size()));
    for (qsizetype i = 0; i < count; ++i) {
        m_textLength -= qsizetype(m_entries.front().length & ~Reworked) + 2;
        m_entries.pop_front();
    }
    m_first += count;
    while (!m_drawn.empty() && m_drawn.front().serial < m_first)
        m_drawn.pop_front();
    if (m_entries.empty()) {
        const qint64 serial = m_first;
        clear();
        m_first = serial;
        return;
    }
    // Blocks before the oldest line's own are no longer read.
    while (m_firstBlock < m_entries.front().block) {
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

QStringView LineStore::received(qint64 serial) const
{
    const Entry &e = m_entries[size_t(serial - m_first)];
    return QStringView(m_blocks[size_t(e.block - m_firstBlock)])
        .mid(e.offset, e.length & ~Reworked);
}

QStringView LineStore::at(qint64 serial) const
{
    const Entry &e = m_entries[size_t(serial - m_first)];
    if (!(e.length & Reworked)) [[likely]]
        return QStringView(m_blocks[size_t(e.block - m_firstBlock)]).mid(e.offset, e.length);
    const auto drawn = std::lower_bound(m_drawn.begin(), m_drawn.end(), serial,
                                        [](const Drawn &d, qint64 s) { return d.serial < s; });
    return drawn->text;
}

} // namespace Tervane
