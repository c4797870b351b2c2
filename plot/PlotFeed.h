#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Tervane {

class PlotSeries;

// What lines gave: the curves they made (in order), every value kept with its curve and time,
// and how many lines had one.
struct PlotBatch {
    struct Point {
        int curve = 0;
        qint64 timeUs = 0;
        double value = 0;
    };
    QStringList newCurves;
    std::vector<Point> points;
    qint64 lines = 0;
    qint64 firstUs = -1;
    qint64 lastUs = -1;
    bool refused = false;

    bool empty() const { return lines == 0 && newCurves.isEmpty() && !refused; }
    void clear();
};

// Reads lines into a batch: the values of each to their curves, by name or by place (named by
// the last header line); at most `maxCurves` curves. Each line gets a time of its own: one that
// is not after the line before is kept a microsecond after it. A name given twice in a line
// keeps its first value.
class PlotLineReader {
public:
    explicit PlotLineReader(int maxCurves) : m_maxCurves(maxCurves) {}

    void read(const char *text, int size, qint64 timeUs, PlotBatch &out);
    // The curves go (the header's names stay: the device goes on sending by them).
    void forgetCurves();

private:
    int curveFor(std::string_view name, PlotBatch &out);
    int curveForPlace(int place, PlotBatch &out);

    int m_maxCurves;
    // Names as read (UTF-8), so that a line's names are found without making strings.
    std::vector<std::string> m_header;
    std::vector<std::string> m_names;
    // The curve of each place, found once (-1: not yet; -2: refused).
    std::vector<int> m_placeCurve;
    qint64 m_lastUs = -1;
    std::vector<int> m_usedInLine;
};

// Lines read on a thread of their own and their values put into the series there, so that the
// window thread only keeps the lines' bytes: a flood of numbers costs it little more than the
// lines themselves, and the points' storage stays out of its caches. The window thread hands
// over what it kept with submit(); it reads the series only while holding seriesLock().
// Lines are read in the order they came.
class PlotFeed {
public:
    static constexpr size_t SubmitBytes = 64 * 1024;

    explicit PlotFeed(PlotSeries &series);
    ~PlotFeed();
    PlotFeed(const PlotFeed &) = delete;
    PlotFeed &operator=(const PlotFeed &) = delete;

    // A completed line; window thread.
    void line(const char *text, int size, qint64 timeUs)
    {
        const qint32 n = size;
        m_kept.append(reinterpret_cast<const char *>(&timeUs), sizeof timeUs);
        m_kept.append(reinterpret_cast<const char *>(&n), sizeof n);
        m_kept.append(text, size_t(size));
        // Handed on in pieces while a flood goes on, so that little is left to read at the end.
        if (m_kept.size() >= SubmitBytes)
            submit();
    }
    // Hands the lines kept so far to the reading thread.
    void submit();
    // Submits and waits until everything is read and in the series.
    void drain();
    // Every line not yet read goes, and the series' curves with them.
    void clear();
    // Held while the series is read or changed.
    std::mutex &seriesLock() { return m_seriesMutex; }

private:
    void run();

    PlotSeries &m_series;
    std::string m_kept;
    std::mutex m_mutex;
    std::mutex m_seriesMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::string> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace Tervane
