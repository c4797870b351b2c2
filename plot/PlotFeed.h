#pragma once

#include "plot/PlotLines.h"
#include "plot/PlotParse.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Tervane {

class PlotSeries;

// Reads lines into a series: the values of each to their curves, by name or by place (named by
// the last header line); at most `maxCurves` curves. Each line gets a time of its own: one that
// is not after the line before is kept a microsecond after it. A name given twice in a line
// keeps its first value.
class PlotLineReader {
public:
    explicit PlotLineReader(int maxCurves) : m_maxCurves(maxCurves)
    {
        std::fill(std::begin(m_lineCurves), std::end(m_lineCurves), -1);
    }

    void read(const char *text, int size, qint64 timeUs, PlotSeries &into);
    // The curves go (the header's names stay: the device goes on sending by them).
    void forgetCurves();

private:
    int curveFor(std::string_view name, PlotSeries &into);
    int curveForPlace(int place, PlotSeries &into);

    int m_maxCurves;
    // Names as read (UTF-8), so that a line's names are found without making strings.
    std::vector<std::string> m_header;
    std::vector<std::string> m_names;
    // The curve of each place, found once (-1: not yet; -2: refused).
    std::vector<int> m_placeCurve;
    qint64 m_lastUs = -1;
    std::vector<int> m_usedInLine;
    // Kept from line to line: made afresh, its values would be set for every line.
    PlotValue m_values[MaxPlotValues];
    // The curve of each named value of the line before, by its place in the line.
    int m_lineCurves[MaxPlotValues];
};

// Received bytes cut into lines and read on a thread of their own, their values put into the
// series there, so that the window thread only copies the bytes: a flood of numbers costs it
// little more than a copy, and the lines and points stay out of its caches. The window thread
// hands over what it kept with submit(); it reads the series only while holding seriesLock().
// Lines are read in the order they came.
class PlotFeed {
public:
    static constexpr size_t SubmitBytes = 64 * 1024;

    explicit PlotFeed(PlotSeries &series);
    ~PlotFeed();
    PlotFeed(const PlotFeed &) = delete;
    PlotFeed &operator=(const PlotFeed &) = delete;

    // Received bytes, to be cut into lines at `separator`; window thread. Records of one time
    // and separator are kept as one run: most records of a flood share the stamp of their read.
    void received(const quint8 *bytes, int count, qint64 timeUs, quint8 separator)
    {
        if (m_runAt != NoRun && timeUs == m_runUs && separator == m_runSeparator && count > 0 &&
            count <= int(StageBytes - m_staged) &&
            size_t(count) <= SubmitBytes - m_used - m_staged) {
            // A record holds four bytes at most: copied in one move of known size.
            if (count == 4)
                std::memcpy(m_stage + m_staged, bytes, 4);
            else
                std::memcpy(m_stage + m_staged, bytes, size_t(count));
            m_staged += size_t(count);
            return;
        }
        receivedSlowly(bytes, count, timeUs, separator);
    }
    // Hands the bytes kept so far to the reading thread.
    void submit();
    // Submits and waits until everything is read and in the series.
    void drain();
    // Every byte not yet read goes, the line in progress and the series' curves with it.
    void clear();
    // Held while the series is read or changed.
    std::mutex &seriesLock() { return m_seriesMutex; }

private:
    // A run: its time, its separator, its size, then its bytes.
    static constexpr size_t RunHeader = sizeof(qint64) + 1 + sizeof(qint32);
    static constexpr size_t NoRun = ~size_t(0);
    // Pieces read are kept for the next ones, so that a flood does not fault in new pages.
    static constexpr size_t SparePieces = 2;
    struct Piece {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
    };

    // The bytes staged go into the piece, in one copy.
    void flushStage()
    {
        std::memcpy(m_piece.get() + m_used, m_stage, m_staged);
        m_used += m_staged;
        m_staged = 0;
    }
    void receivedSlowly(const quint8 *bytes, int count, qint64 timeUs, quint8 separator);
    void startRun(const quint8 *bytes, int count, qint64 timeUs, quint8 separator);
    void endRun();
    void readPiece(const Piece &piece);
    void run();

    PlotSeries &m_series;
    // The window thread's piece being filled, and the run open in it.
    std::unique_ptr<char[]> m_piece;
    size_t m_used = 0;
    // The newest bytes of the open run, gathered here first: a piece was last read by the
    // reading thread, so each of its cache lines is taken back from that core's cache; one
    // copy of StageBytes takes many together, where a record at a time would wait for each.
    static constexpr size_t StageBytes = 4096;
    char m_stage[StageBytes];
    size_t m_staged = 0;
    size_t m_runAt = NoRun;
    qint64 m_runUs = 0;
    quint8 m_runSeparator = 0;

    std::mutex m_mutex;
    std::mutex m_seriesMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Piece> m_queue;
    std::vector<std::unique_ptr<char[]>> m_spare;
    bool m_busy = false;
    bool m_stop = false;

    // The reading thread's own.
    PlotLines m_lines;
    std::thread m_thread;
};

} // namespace Tervane
