/*
 * Turns timed bytes into curve points across two threads. The window thread packs bytes into runs
 * inside a piece of SubmitBytes, and submit() queues that piece under m_mutex. run() takes the
 * whole queue over, and readPiece() walks each piece's runs through m_lines into the series under
 * m_seriesMutex; read buffers come back through m_spare. The line reader turns one line's text
 * into points, keeping its list of names in step with the series' curves.
 */
#include "plot/PlotFeed.h"

#include "plot/PlotParse.h"
#include "plot/PlotSeries.h"

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <pthread.h>
#endif

namespace Tervane {

int PlotLineReader::curveFor(std::string_view name, PlotSeries &into)
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return int(i);
    if (int(m_names.size()) >= m_maxCurves) {
        into.refuse();
        return -1;
    }
    // The series' curves are made in the order of these names: the same index.
    m_names.emplace_back(name);
    into.addCurve(QString::fromUtf8(name.data(), qsizetype(name.size())));
    return int(m_names.size()) - 1;
}

// Places count from 1, so slot 0 stays unused. With the header `t,v`, place 2 takes the name `v`
// and place 3, past the header, the name `3`; a name already known shares its curve.
int PlotLineReader::curveForPlace(int place, PlotSeries &into)
{
    if (size_t(place) >= m_placeCurve.size())
        m_placeCurve.resize(size_t(place) + 1, -1);
    int &c = m_placeCurve[size_t(place)];
    if (c == -1) {
        const std::string name =
            size_t(place) <= m_header.size() ? m_header[size_t(place) - 1] : std::to_string(place);
        c = curveFor(name, into);
        if (c < 0)
            c = -2;
    }
    if (c == -2)
        into.refuse();
    return c < 0 ? -1 : c;
}

// m_lineCurves is left as it is: read() checks each hint against m_names before using it.
void PlotLineReader::forgetCurves()
{
    m_names.clear();
    m_placeCurve.clear();
    m_lastUs = -1;
}

void PlotLineReader::read(const char *text, int size, qint64 timeUs, PlotSeries &into)
{
    PlotValue *values = m_values;
    const int n = parsePlotValues(text, size, values, MaxPlotValues);
    if (n == 0) {
        const QStringList header = parsePlotHeader(text, size);
        if (!header.isEmpty()) {
            m_header.clear();
            for (const QString &name : header)
                m_header.push_back(name.toStdString());
            m_placeCurve.clear();
        }
        return;
    }
    // Three lines stamped 1000 are kept at 1000, 1001 and 1002, so a following one stamped 1001
    // gets 1003.
    if (m_lastUs >= 0 && timeUs <= m_lastUs)
        timeUs = m_lastUs + 1;
    m_usedInLine.clear();
    bool kept = false;
    for (int i = 0; i < n; ++i) {
        const PlotValue &v = values[i];
        int c = -1;
        if (!v.name.empty()) {
            // Lines of a device mostly name their values in the same order.
            const int hint = m_lineCurves[i];
            c = hint >= 0 && size_t(hint) < m_names.size() && m_names[size_t(hint)] == v.name
                    ? hint
                    : curveFor(v.name, into);
            m_lineCurves[i] = c;
        } else {
            c = curveForPlace(v.place, into);
        }
        // `a:1 a:2` adds only the 1; a place whose header name was already used in the line is
        // skipped likewise.
        if (c < 0 || std::find(m_usedInLine.begin(), m_usedInLine.end(), c) != m_usedInLine.end())
            continue;
        m_usedInLine.push_back(c);
        into.addPoint(c, timeUs, v);
        kept = true;
    }
    // A line whose values were all refused uses up no time: the next may still have this stamp.
    if (!kept)
        return;
    m_lastUs = timeUs;
    into.lineKept(timeUs);
}

PlotFeed::PlotFeed(PlotSeries &series)
    : m_series(series), m_piece(new char[SubmitBytes]),
      m_lines([this](const char *text, int size, qint64 timeUs) {
          m_series.readLine(text, size, timeUs);
      })
{
    m_thread = std::thread([this] { run(); });
}

// Pieces still queued are dropped, since run() looks at m_stop before the queue; a batch being
// read is finished first.
PlotFeed::~PlotFeed()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PlotFeed::receivedSlowly(const quint8 *bytes, int count, qint64 timeUs, quint8 separator)
{
    // Flushed first, so that m_used counts the staged bytes before the room is checked or the run
    // is closed.
    flushStage();
    // The stage was full: the run goes on in it.
    if (m_runAt != NoRun && timeUs == m_runUs && separator == m_runSeparator && count > 0 &&
        size_t(count) <= StageBytes && size_t(count) <= SubmitBytes - m_used) {
        std::memcpy(m_stage, bytes, size_t(count));
        m_staged = size_t(count);
        return;
    }
    startRun(bytes, count, timeUs, separator);
}

void PlotFeed::startRun(const quint8 *bytes, int count, qint64 timeUs, quint8 separator)
{
    while (count > 0) {
        endRun();
        // Leaves room for at least one byte after the header, so each turn makes progress. With a
        // 13-byte header, 70000 bytes into an empty piece go as 65523 and then 4477 in the next,
        // under the same time.
        if (m_used + RunHeader >= SubmitBytes)
            submit();
        m_runAt = m_used;
        m_runUs = timeUs;
        m_runSeparator = separator;
        std::memcpy(m_piece.get() + m_used, &timeUs, sizeof timeUs);
        m_piece[m_used + sizeof timeUs] = char(separator);
        m_used += RunHeader;
        const int n = int(qMin<size_t>(size_t(count), SubmitBytes - m_used));
        std::memcpy(m_piece.get() + m_used, bytes, size_t(n));
        m_used += size_t(n);
        bytes += n;
        count -= n;
    }
}

void PlotFeed::endRun()
{
    if (m_runAt == NoRun)
        return;
    const qint32 size = qint32(m_used - m_runAt - RunHeader);
    std::memcpy(m_piece.get() + m_runAt + sizeof(qint64) + 1, &size, sizeof size);
    m_runAt = NoRun;
}

void PlotFeed::submit()
{
    flushStage();
    endRun();
    if (m_used == 0)
        return;
    std::unique_ptr<char[]> next;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(m_piece), m_used});
        if (!m_spare.empty()) {
            next = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_wake.notify_one();
    m_piece = next ? std::move(next) : std::unique_ptr<char[]>(new char[SubmitBytes]);
    m_used = 0;
}

// The caller must not hold seriesLock(): the reading thread needs it to finish, and this would
// wait forever.
void PlotFeed::drain()
{
    submit();
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: run() takes the pieces out before it reads them.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void PlotFeed::clear()
{
    m_used = 0;
    m_staged = 0;
    m_runAt = NoRun;
    {
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        m_idle.wait(lock, [this] { return !m_busy; });
        // The reading thread uses m_lines only while m_busy, which it cannot set while m_mutex is
        // held here.
        m_lines.clear();
    }
    const std::lock_guard lock(m_seriesMutex);
    m_series.clear();
}

void PlotFeed::readPiece(const Piece &piece)
{
    // The series' lock once per piece: the window thread waits for it only to draw, and the
    // values go straight to their curves.
    const std::lock_guard seriesLock(m_seriesMutex);
    const char *bytes = piece.bytes.get();
    for (size_t at = 0; at + RunHeader <= piece.size;) {
        qint64 timeUs = 0;
        qint32 size = 0;
        // Copied out, since runs of any length leave the headers unaligned.
        std::memcpy(&timeUs, bytes + at, sizeof timeUs);
        const auto separator = quint8(bytes[at + sizeof timeUs]);
        std::memcpy(&size, bytes + at + sizeof timeUs + 1, sizeof size);
        at += RunHeader;
        m_lines.received(reinterpret_cast<const quint8 *>(bytes + at), size, timeUs, separator);
        at += size_t(size);
    }
    m_series.endReading();
}

void PlotFeed::run()
{
#ifdef __linux__
    // Named, so that the system's tools tell it from the window thread.
    pthread_setname_np(pthread_self(), "plot reader");
#endif
    std::unique_lock lock(m_mutex);
    std::vector<Piece> work;
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        work.swap(m_queue);
        m_busy = true;
        lock.unlock();
        for (const Piece &piece : work)
            readPiece(piece);
        lock.lock();
        for (Piece &piece : work)
            if (m_spare.size() < SparePieces)
                m_spare.push_back(std::move(piece.bytes));
        // Emptied before the next swap, which makes this vector the queue.
        work.clear();
        m_busy = false;
        m_idle.notify_all();
    }
}

} // namespace Tervane
