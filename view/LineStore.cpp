#include "view/LineStore.h"

namespace Tervane {

void LineStore::append(QStringView line)
{
    const qsizetype length = line.size();
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < length) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(qMax(BlockChars, length));
    }
    QString &block = m_blocks.back();
    m_entries.push_back(
        Entry{m_firstBlock + qint64(m_blocks.size()) - 1, quint32(block.size()), quint32(length)});
    block.append(line);
    m_textLength += length + 2;
}

void LineStore::clear()
{
    m_blocks.clear();
    m_entries.clear();
    m_firstBlock = 0;
    m_first = 0;
    m_textLength = 0;
}

void LineStore::dropOldest(qsizetype count)
{
    count = qMin(count, qsizetype(m_entries.size()));
    for (qsizetype i = 0; i < count; ++i) {
        m_textLength -= qsizetype(m_entries.front().length) + 2;
        m_entries.pop_front();
    }
    m_first += count;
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

QStringView LineStore::at(qint64 serial) const
{
    const Entry &e = m_entries[size_t(serial - m_first)];
    return QStringView(m_blocks[size_t(e.block - m_firstBlock)]).mid(e.offset, e.length);
}

} // namespace Tervane
