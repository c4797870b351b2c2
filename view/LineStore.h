#pragma once

#include <QString>
#include <QStringView>
#include <deque>
#include <vector>

namespace Tervane {

// The completed lines of the receive view, oldest first. Each line keeps a serial number for
// as long as it is held: the first line after a clear is 0, and dropping the oldest lines does
// not renumber the rest, so positions kept elsewhere (what is shown, selected or found) stay
// valid. Lines are appended to large blocks, so adding one costs the same at 100,000 lines as
// at 10, and dropping the oldest costs what is dropped.
// A line is received or sent: sent lines (what went out, shown among what came back) are held
// apart, one text each, and are no part of the received text, its length or its count.
//
// A received line keeps the text the line assembler built. A line that CR or BS rework (see
// TerminalLine) also keeps the text it is drawn with, in a table of its own, so memory grows
// only for such lines; everything that reads, finds, selects or copies uses that.
class LineStore {
public:
    // `start` is where the device's text begins, after the stamp.
    void append(QStringView line, qsizetype start = 0);
    // Adds a sent line as the newest.
    void appendSent(const QString &line);
    void clear();
    // Drops the `count` oldest lines.
    void dropOldest(qsizetype count);

    // Serial of the oldest line held, and one past the newest.
    qint64 first() const { return m_first; }
    qint64 end() const { return m_first + qint64(m_entries.size()); }
    qsizetype count() const { return qsizetype(m_entries.size()); }
    bool contains(qint64 serial) const { return serial >= m_first && serial < end(); }
    // The line as it is drawn.
    QStringView at(qint64 serial) const;
    // The line as the line assembler built it, every byte kept.
    QStringView received(qint64 serial) const;
    // Where the device's text begins in the line, after the stamp (0 for a sent line).
    qsizetype textStart(qint64 serial) const { return m_entries[size_t(serial - m_first)].start; }
    // Every received line's length with its CR LF, added up: the length of the view's text().
    qsizetype textLength() const { return m_textLength; }

    bool isSent(qint64 serial) const { return m_entries[size_t(serial - m_first)].block < 0; }
    qsizetype sentCount() const { return qsizetype(m_sent.size()); }
    qsizetype receivedCount() const { return count() - sentCount(); }
    // The serial of the received line with `newer` received lines above it.
    qint64 receivedSerial(qsizetype newer) const;
    // Sent lines that still hold their text, and the oldest of them.
    qsizetype sentKept() const { return sentCount() - m_sentShortened; }
    // The `count` oldest sent lines that still hold their text get `shorter` instead, which
    // frees theirs; the serials of the lines changed, oldest first.
    std::vector<qint64> shortenOldestSent(qsizetype count, const QString &shorter);

private:
    struct Entry {
        qint64 block : 48; // below 0 for a sent line: ~ its number among the sent lines
        qint64 start : 16; // where the device's text begins (a stamp is far shorter)
        quint32 offset;
        quint32 length; // the top bit: the line has a drawn text of its own
    };
    static_assert(sizeof(Entry) == 16);
    static constexpr qsizetype MaxStart = (qsizetype(1) << 15) - 1;
    static constexpr quint32 Reworked = 0x80000000u;
    struct Drawn {
        qint64 serial;
        QString text;
    };
    static constexpr qsizetype BlockChars = qsizetype(1) << 16;

    std::deque<QString> m_blocks;
    qint64 m_firstBlock = 0; // number of m_blocks.front()
    std::deque<Entry> m_entries;
    std::deque<Drawn> m_drawn; // oldest first
    qint64 m_first = 0;
    qsizetype m_textLength = 0;
    struct Sent {
        qint64 serial;
        QString text;
    };
    std::deque<Sent> m_sent;
    qint64 m_firstSent = 0; // number of m_sent.front()
    // The oldest sent lines whose text was shortened.
    qsizetype m_sentShortened = 0;
};

} // namespace Tervane
