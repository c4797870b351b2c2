#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>

namespace Tervane {

// Cuts received bytes into lines at the separator in force, as the line view's lines end, for
// the plot: it keeps its own line in progress, so it goes on past a full capture and whatever
// view is shown. A line is handed on without its separator, timed by the record that completed
// it. A line longer than MaxLine keeps its first MaxLine bytes: no number is that long, and a
// device that never sends the separator cannot grow it without bound.
class PlotLines {
public:
    static constexpr int MaxLine = 4096;
    using LineDone = std::function<void(const char *text, int size, qint64 timeUs)>;

    explicit PlotLines(LineDone done) : m_done(std::move(done)) {}

    void received(const quint8 *bytes, int count, qint64 timeUs, quint8 separator)
    {
        for (int i = 0; i < count; ++i) {
            const quint8 c = bytes[i];
            if (c == separator) {
                m_done(m_line, m_size, timeUs);
                m_size = 0;
            } else if (m_size < MaxLine) {
                m_line[m_size++] = char(c);
            }
        }
    }
    // Clear Buffer: the line in progress goes too.
    void clear() { m_size = 0; }
    QByteArray pending() const { return QByteArray(m_line, m_size); }

private:
    LineDone m_done;
    // A plain array: each received byte costs a compare and a store.
    char m_line[MaxLine];
    int m_size = 0;
};

} // namespace Tervane
