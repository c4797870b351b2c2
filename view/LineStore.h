#pragma once

#include <QString>
#include <QStringView>
#include <deque>

namespace Tervane {

// The completed lines of the receive view, oldest first. Each line keeps a serial number for
// as long as it is held: the first line after a clear is 0, and dropping the oldest lines does
// not renumber the rest, so positions kept elsewhere (what is shown, selected or found) stay
// valid. Lines are appended to large blocks, so adding one costs the same at 100,000 lines as
// at 10, and dropping the oldest costs what is dropped.
//
// A line keeps the text the line assembler built. A line that CR or BS rework (see
// TerminalLine) also keeps the text it is drawn with, in a table of its own, so memory grows
// only for such lines; everything that reads, finds, selects or copies uses that.
class LineStore {
public:
    // `start` is where the device's text begins, after the stamp.
    void append(QStringView line, qsizetype start = 0);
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
    // Every received line's length with its CR LF, added up: the length of the view's text().
    qsizetype textLength() const { return m_textLength; }

private:
    struct Entry {
        qint64 block;
        quint32 offset;
        quint32 length; // the top bit: the line has a drawn text of its own
    };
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
};

} // namespace Tervane
