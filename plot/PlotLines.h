#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstring>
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
        const char *at = reinterpret_cast<const char *>(bytes);
        const char *end = at + qMax(0, count);
        while (at < end) {
            const auto *cut =
                static_cast<const char *>(std::memchr(at, separator, size_t(end - at)));
            if (!cut) {
                keep(at, int(end - at));
                return;
            }
            // A line whole in the bytes is read where it lies; only one cut by them is copied.
            if (m_size == 0) {
                m_done(at, qMin(int(cut - at), MaxLine), timeUs);
            } else {
                keep(at, int(cut - at));
                m_done(m_line, m_size, timeUs);
                m_size = 0;
            }
            at = cut + 1;
        }
    }
    // Clear Buffer: the line in progress goes too.
    void clear() { m_size = 0; }
    QByteArray pending() const { return QByteArray(m_line, m_size); }

private:
    void keep(const char *text, int size)
    {
        const int n = qMin(size, MaxLine - m_size);
        std::memcpy(m_line + m_size, text, size_t(n));
        m_size += n;
    }

    LineDone m_done;
    char m_line[MaxLine];
    int m_size = 0;
};

} // namespace Tervane
