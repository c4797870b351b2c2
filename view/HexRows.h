#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <deque>

namespace Tervane {

// Every received byte with its arrival time, cut into the rows the hex view draws. A row ends
// after the separator byte (which it holds) where one is given, after 16 bytes, or when the
// line went quiet: a byte that arrives more than the gap after the one before it starts a new
// row. Bytes are kept packed in chunks, and a row is only its first byte's offset and time: rows
// are drawn from the bytes, never held as text. Rows are counted by serials that never change; the
// oldest rows are dropped whole once the bytes or the rows pass their bound. Times are microseconds
// of a monotonic clock; the wall clock of a time comes from the pair (wall clock, monotonic time)
// given at the start.
class HexRows {
public:
    static constexpr int RowBytes = 16;
    static constexpr qint64 DefaultGapUs = 20000;
    // About the size of what the text view keeps; past a bound the oldest rows go until an
    // eighth of it is free again.
    static constexpr qint64 DefaultMaxBytes = 8 * 1024 * 1024;
    static constexpr qint64 DefaultMaxRows = 2 * 1024 * 1024;

    struct Row {
        qint64 begin = 0;    // absolute offset of its first byte
        qint64 end = 0;      // one past its last byte
        qint64 timeUs = 0;   // its first byte's arrival
        qint64 sinceUs = -1; // since the row before it began; -1 for the first row of the run
        bool sent = false;   // bytes that went out, not received
        bool open = false;   // still growing: the row in progress
        qsizetype size() const { return qsizetype(end - begin); }
    };

    HexRows();

    // No byte ends a row: rows end at pauses and after 16 bytes only.
    static constexpr int NoSeparator = -1;

    // Adds one record's bytes, all arrived at `timeUs`, ending rows after `separator` (a byte
    // value, or NoSeparator).
    void append(const quint8 *bytes, int count, qint64 timeUs, int separator)
    {
        if (count <= 0)
            return;
        if (m_open && timeUs - m_lastUs > m_gapUs)
            m_open = false;
        m_lastUs = timeUs;
        for (int i = 0; i < count; ++i) {
            if (!m_open)
                startRow(timeUs, false);
            const quint8 c = bytes[i];
            if (m_left == 0)
                newChunk();
            *m_tail++ = char(c);
            --m_left;
            ++m_end;
            if (c == separator || ++m_rowSize == RowBytes)
                m_open = false;
        }
    }
    // Adds bytes that were sent at `timeUs` as rows of their own, marked as sent; a received
    // row in progress ends there.
    void appendSent(const QByteArray &bytes, qint64 timeUs);
    void clear();

    // The pause that ends a row; takes effect for bytes that arrive from now on.
    void setGapUs(qint64 gapUs) { m_gapUs = gapUs; }
    qint64 gapUs() const { return m_gapUs; }
    void setLimits(qint64 maxBytes, qint64 maxRows);

    // Rows [firstRow(), endRow()); the newest is endRow() - 1, and it may be open.
    qint64 firstRow() const { return m_firstRow; }
    qint64 endRow() const { return m_firstRow + qint64(m_starts.size()); }
    qint64 rowCount() const { return qint64(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    bool contains(qint64 serial) const { return serial >= m_firstRow && serial < endRow(); }
    bool lastIsOpen() const { return m_open && !m_starts.empty(); }
    // Whether sent rows were added since the start or the last clear().
    bool hasSent() const { return m_sentSeen; }
    Row row(qint64 serial) const;
    // One past the last byte of row `serial`, which must be kept.
    qint64 rowEnd(qint64 serial) const
    {
        const size_t i = size_t(serial - m_firstRow) + 1;
        return i < m_starts.size() ? m_starts[i] >> 1 : m_end;
    }
    // The row that holds byte `offset`, or -1.
    qint64 rowOf(qint64 offset) const;

    // Bytes [firstByte(), endByte()) are kept.
    qint64 firstByte() const { return m_starts.empty() ? m_end : m_starts.front() >> 1; }
    qint64 endByte() const { return m_end; }
    quint8 byteAt(qint64 offset) const
    {
        const qint64 chunk = (offset >> ChunkShift) - m_chunkBase;
        return quint8(m_chunks[size_t(chunk)][offset & (ChunkSize - 1)]);
    }
    QByteArray bytes(qint64 begin, qint64 end) const;
    // The kept bytes as runs of contiguous memory, in order: calls `run(offset, data, size)`.
    template <typename Run> void forEachRun(qint64 begin, qint64 end, Run run) const
    {
        while (begin < end) {
            const qint64 chunk = (begin >> ChunkShift) - m_chunkBase;
            const qint64 within = begin & (ChunkSize - 1);
            const qint64 size = qMin(end - begin, ChunkSize - within);
            run(begin, m_chunks[size_t(chunk)].constData() + within, size);
            begin += size;
        }
    }

    // The wall clock at monotonic time `monoUs`; times are given against it.
    void setClockStart(const QDateTime &wall, qint64 monoUs);
    QDateTime wallClock(qint64 timeUs) const;

    // ---- A row as drawn and copied
    // "HH:mm:ss.zzz" of the row's first byte.
    QString timeText(const Row &row) const;
    // "+12.345": seconds since the row before began; blank for the first row of the run.
    static QString sinceText(const Row &row);
    // Two-digit hex of every byte, a blank between, two after the eighth.
    QString hexText(const Row &row) const;
    // Printable ASCII as itself, any other byte as a dot.
    QString asciiText(const Row &row) const;
    // The mark of a sent row ("→"), a blank for a received one.
    static QChar markOf(const Row &row);
    // The whole row as drawn, its columns aligned: time, since, mark, hex, text.
    QString rowText(qint64 serial) const;
    // Just the bytes: "01 03 00 00".
    QString rowHexBytes(qint64 serial) const;
    // Characters of each column as drawn, for aligning them.
    static constexpr int TimeChars = 12;
    static constexpr int SinceChars = 10;
    static constexpr int HexChars = RowBytes * 3;

private:
    static constexpr int ChunkShift = 16;
    static constexpr qint64 ChunkSize = qint64(1) << ChunkShift;

    void startRow(qint64 timeUs, bool sent);
    void newChunk();
    void trim();

    // Chunk i holds absolute bytes [(m_chunkBase + i) * ChunkSize, ...).
    std::deque<QByteArray> m_chunks;
    qint64 m_chunkBase = 0;
    char *m_tail = nullptr;
    qint64 m_left = 0;
    qint64 m_end = 0;

    // Each row's first byte offset, shifted left by one, with the sent mark in the low bit; and
    // its first byte's time.
    std::deque<qint64> m_starts;
    std::deque<qint64> m_times;
    qint64 m_firstRow = 0;
    // The time of the row before the first kept one, -1 when there was none.
    qint64 m_timeBeforeFirst = -1;

    bool m_open = false;
    bool m_sentSeen = false;
    int m_rowSize = 0;
    qint64 m_lastUs = 0;
    qint64 m_gapUs = DefaultGapUs;
    qint64 m_maxBytes = DefaultMaxBytes;
    qint64 m_maxRows = DefaultMaxRows;

    QDateTime m_wallStart;
    qint64 m_monoStart = 0;
};

} // namespace Tervane
