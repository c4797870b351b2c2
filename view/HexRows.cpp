/*
 * Holds a byte stream in fixed-size chunks and divides it into timed rows, then writes those rows
 * as text. Bytes and rows are numbered by offsets and serials that go on rising when old data is
 * trimmed or all is cleared, so a number is not given out twice. A row stores just its start and
 * time; row() derives its end, its kind and the time since the row before. The text methods work
 * from the result of row() and read the bytes by offset.
 */
#include "view/HexRows.h"

#include <algorithm>

namespace Tervane {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";
constexpr qint64 MsPerDay = 86400000;

void appendHex(QString &out, quint8 c)
{
    out.append(QLatin1Char(HexDigits[c >> 4]));
    out.append(QLatin1Char(HexDigits[c & 15]));
}

// Takes 0 to 99: 7 gives "07". A larger value would not give a digit in the first place.
void appendTwoDigits(QString &out, qint64 v)
{
    out.append(QLatin1Char(char('0' + v / 10)));
    out.append(QLatin1Char(char('0' + v % 10)));
}

} // namespace

HexRows::HexRows()
{
    setClockStart(QDateTime::currentDateTime(), 0);
}

void HexRows::newChunk()
{
    // Left uninitialised, as bytes are read up to m_end and those have been written.
    m_chunks.emplace_back(qsizetype(ChunkSize), Qt::Uninitialized);
    m_tail = m_chunks.back().data();
    m_left = ChunkSize;
}

void HexRows::startRow(qint64 timeUs, bool sent)
{
    // Limits are checked as a row starts, not per byte, so a row being filled can carry the total
    // a little past them.
    if (!m_starts.empty() &&
        (m_end - firstByte() >= m_maxBytes || qint64(m_starts.size()) >= m_maxRows))
        trim();
    // Offset and kind share one number: a sent row at offset 20 is stored as 41, and 41 >> 1 is 20
    // again. The order by offset is kept, which rowOf() needs for its search.
    m_starts.push_back((m_end << 1) | (sent ? 1 : 0));
    m_times.push_back(timeUs);
    m_open = true;
    m_rowSize = 0;
}

void HexRows::trim()
{
    // Trims down to seven eighths, so the work is done in batches and not for each new row: a
    // limit of 800 rows goes down to 700.
    const qint64 byteTarget = m_maxBytes - m_maxBytes / 8;
    const qint64 rowTarget = m_maxRows - m_maxRows / 8;
    while (!m_starts.empty() &&
           (m_end - firstByte() > byteTarget || qint64(m_starts.size()) > rowTarget)) {
        // The last dropped row's time is kept so that the first row left can still tell how long
        // after it came.
        m_timeBeforeFirst = m_times.front();
        m_starts.pop_front();
        m_times.pop_front();
        ++m_firstRow;
    }
    // Chunks wholly below the first kept byte go; the one being written stays.
    while (m_chunks.size() > 1 && ((m_chunkBase + 1) << ChunkShift) <= firstByte()) {
        m_chunks.pop_front();
        ++m_chunkBase;
    }
}

void HexRows::appendSent(const QByteArray &bytes, qint64 timeUs)
{
    // Closing the open row here and again at the end keeps sent bytes out of rows with others,
    // even when the bytes before did not fill theirs.
    m_open = false;
    if (!bytes.isEmpty())
        m_sentSeen = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!m_open)
            startRow(timeUs, true);
        // A chunk is made when a byte needs it, so an exactly full one does not bring an empty one
        // along.
        if (m_left == 0)
            newChunk();
        *m_tail++ = bytes[i];
        --m_left;
        ++m_end;
        // A full row is closed at once; the next one starts with the next byte, so no empty row is
        // left behind.
        if (++m_rowSize == RowBytes)
            m_open = false;
    }
    m_open = false;
}

void HexRows::clear()
{
    // Serials go on from the end, so a serial from before the clear does not come to mean a new
    // row.
    m_firstRow = endRow();
    m_starts.clear();
    m_times.clear();
    m_timeBeforeFirst = -1;
    m_open = false;
    m_sentSeen = false;
    m_rowSize = 0;
    m_chunks.clear();
    // Offsets go on counting from the next chunk, so none is ever reused.
    m_end = ((m_end + ChunkSize - 1) >> ChunkShift) << ChunkShift;
    // m_end now lies on a chunk boundary. If chunks held 4096 bytes, an end of 5000 would move to
    // 8192 and the next chunk would be number 2.
    m_chunkBase = m_end >> ChunkShift;
    m_tail = nullptr;
    m_left = 0;
}

// Sets the limits without trimming; they take effect when the next row starts. The floors keep
// room for two rows.
void HexRows::setLimits(qint64 maxBytes, qint64 maxRows)
{
    m_maxBytes = qMax(qint64(RowBytes) * 2, maxBytes);
    m_maxRows = qMax(qint64(2), maxRows);
}

HexRows::Row HexRows::row(qint64 serial) const
{
    // A serial that is not held gives this default row; the check also keeps the index below from
    // going negative.
    Row r;
    if (!contains(serial))
        return r;
    const size_t i = size_t(serial - m_firstRow);
    r.begin = m_starts[i] >> 1;
    r.sent = m_starts[i] & 1;
    const bool last = i + 1 == m_starts.size();
    // Rows join without gaps, so a row ends where the next begins, and the last one at the end of
    // all bytes.
    r.end = last ? m_end : m_starts[i + 1] >> 1;
    r.timeUs = m_times[i];
    const qint64 before = i > 0 ? m_times[i - 1] : m_timeBeforeFirst;
    // -1 stands for no earlier row, which sinceText() shows as nothing.
    r.sinceUs = before >= 0 ? r.timeUs - before : -1;
    r.open = last && m_open;
    return r;
}

qint64 HexRows::rowOf(qint64 offset) const
{
    if (m_starts.empty() || offset < firstByte() || offset >= m_end)
        return -1;
    // Finds the first row that starts after `offset` and steps back one: with starts 0, 16 and 20,
    // offset 17 stops at index 2 and belongs to row 1, counted from the first kept.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset,
                                     [](qint64 off, qint64 start) { return off < (start >> 1); });
    return m_firstRow + qint64(it - m_starts.begin()) - 1;
}

QByteArray HexRows::bytes(qint64 begin, qint64 end) const
{
    // Clamped to what is held, so a range that is partly dropped gives the part that remains, and
    // one wholly outside gives an empty array.
    begin = qMax(begin, firstByte());
    end = qMin(end, m_end);
    QByteArray out;
    if (end <= begin)
        return out;
    out.reserve(qsizetype(end - begin));
    forEachRun(begin, end,
               [&out](qint64, const char *data, qint64 size) { out.append(data, size); });
    return out;
}

// Pairs a wall clock time with a reading of the microsecond clock; later times are shown as their
// distance from this pair.
void HexRows::setClockStart(const QDateTime &wall, qint64 monoUs)
{
    m_wallStart = wall;
    m_monoStart = monoUs;
}

QDateTime HexRows::wallClock(qint64 timeUs) const
{
    return m_wallStart.addMSecs((timeUs - m_monoStart) / 1000);
}

QString HexRows::timeText(const Row &row) const
{
    // From the start's time of day: cheap enough to do for every row painted.
    qint64 ms = m_wallStart.time().msecsSinceStartOfDay() + (row.timeUs - m_monoStart) / 1000;
    // The remainder keeps the sign in C++, so a day is added before the second one: -500 ms
    // becomes 86399500, shown as 23:59:59.500, and times past midnight wrap to 0.
    ms = ((ms % MsPerDay) + MsPerDay) % MsPerDay;
    QString out;
    out.reserve(TimeChars);
    appendTwoDigits(out, ms / 3600000);
    out.append(QLatin1Char(':'));
    appendTwoDigits(out, ms / 60000 % 60);
    out.append(QLatin1Char(':'));
    appendTwoDigits(out, ms / 1000 % 60);
    out.append(QLatin1Char('.'));
    out.append(QLatin1Char(char('0' + ms % 1000 / 100)));
    appendTwoDigits(out, ms % 100);
    return out;
}

QString HexRows::sinceText(const Row &row)
{
    if (row.sinceUs < 0)
        return QString();
    // Microseconds are cut, not rounded, to milliseconds: 1234567 gives "+1.234". Seconds are not
    // split into minutes, so 75 s reads "+75.000".
    const qint64 ms = row.sinceUs / 1000;
    QString out = QStringLiteral("+") + QString::number(ms / 1000) + QLatin1Char('.');
    out.append(QLatin1Char(char('0' + ms % 1000 / 100)));
    appendTwoDigits(out, ms % 100);
    return out;
}

QString HexRows::hexText(const Row &row) const
{
    QString out;
    out.reserve(HexChars);
    for (qint64 i = row.begin; i < row.end; ++i) {
        // A second blank marks the middle of the row. Short rows are not padded here; rowText()
        // does that.
        if (i > row.begin)
            out.append(i - row.begin == RowBytes / 2 ? QLatin1String("  ") : QLatin1String(" "));
        appendHex(out, byteAt(i));
    }
    return out;
}

QString HexRows::asciiText(const Row &row) const
{
    QString out;
    out.reserve(row.size());
    for (qint64 i = row.begin; i < row.end; ++i) {
        const quint8 c = byteAt(i);
        // One character per byte, so positions here match the hex pairs; a line feed, for
        // instance, becomes a dot.
        out.append(c >= 0x20 && c < 0x7f ? QLatin1Char(char(c)) : QLatin1Char('.'));
    }
    return out;
}

QChar HexRows::markOf(const Row &row)
{
    return row.sent ? QChar(0x2192) : QLatin1Char(' ');
}

QString HexRows::rowText(qint64 serial) const
{
    const Row r = row(serial);
    // Padding lines the columns up, so the characters of a short row start below those of a full
    // one. Longer text is not cut by it.
    return timeText(r) + QLatin1Char(' ') + sinceText(r).rightJustified(SinceChars) +
           QLatin1Char(' ') + markOf(r) + QLatin1Char(' ') + hexText(r).leftJustified(HexChars) +
           QLatin1String("  ") + asciiText(r);
}

// Single blanks throughout, without the wider middle gap or the padding of the display form.
QString HexRows::rowHexBytes(qint64 serial) const
{
    const Row r = row(serial);
    QString out;
    out.reserve(r.size() * 3);
    for (qint64 i = r.begin; i < r.end; ++i) {
        if (i > r.begin)
            out.append(QLatin1Char(' '));
        appendHex(out, byteAt(i));
    }
    return out;
}

} // namespace Tervane
