#include "plot/PlotFeed.h"

#include "plot/PlotParse.h"
#include "plot/PlotSeries.h"

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <pthread.h>
#endif

namespace Tervane {

void PlotBatch::clear()
{
    newCurves.clear();
    points.clear();
    lines = 0;
    firstUs = -1;
    lastUs = -1;
    refused = false;
}

int PlotLineReader::curveFor(std::string_view name, PlotBatch &out)
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return int(i);
    if (int(m_names.size()) >= m_maxCurves) {
        out.refused = true;
        return -1;
    }
    m_names.emplace_back(name);
    out.newCurves.append(QString::fromUtf8(name.data(), qsizetype(name.size())));
    return int(m_names.size()) - 1;
}

int PlotLineReader::curveForPlace(int place, PlotBatch &out)
{
    if (size_t(place) >= m_placeCurve.size())
        m_placeCurve.resize(size_t(place) + 1, -1);
    int &c = m_placeCurve[size_t(place)];
    if (c == -1) {
        const std::string name =
            size_t(place) <= m_header.size() ? m_header[size_t(place) - 1] : std::to_string(place);
        c = curveFor(name, out);
        if (c < 0)
            c = -2;
    }
    if (c == -2)
        out.refused = true;
    return c < 0 ? -1 : c;
}

void PlotLineReader::forgetCurves()
{
    m_names.clear();
    m_placeCurve.clear();
    m_lastUs = -1;
}

void PlotLineReader::read(const char *text, int size, qint64 timeUs, PlotBatch &out)
{
    PlotValue values[MaxPlotValues];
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
    if (m_lastUs >= 0 && timeUs <= m_lastUs)
        timeUs = m_lastUs + 1;
    m_usedInLine.clear();
    bool kept = false;
    for (int i = 0; i < n; ++i) {
        const PlotValue &v = values[i];
        const int c = v.name.empty() ? curveForPlace(v.place, out) : curveFor(v.name, out);
        if (c < 0 || std::find(m_usedInLine.begin(), m_usedInLine.end(), c) != m_usedInLine.end())
            continue;
        m_usedInLine.push_back(c);
        out.points.push_back({c, timeUs, v.value});
        kept = true;
    }
    if (!kept)
        return;
    m_lastUs = timeUs;
    if (out.firstUs < 0)
        out.firstUs = timeUs;
    out.lastUs = timeUs;
    ++out.lines;
}

PlotFeed::PlotFeed(PlotSeries &series) : m_series(series)
{
    m_kept.reserve(SubmitBytes + 4096);
    m_thread = std::thread([this] { run(); });
}

PlotFeed::~PlotFeed()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PlotFeed::submit()
{
    if (m_kept.empty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(m_kept));
    }
    m_kept = std::string();
    m_kept.reserve(SubmitBytes + 4096);
    m_wake.notify_one();
}

void PlotFeed::drain()
{
    submit();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void PlotFeed::clear()
{
    m_kept.clear();
    {
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        m_idle.wait(lock, [this] { return !m_busy; });
    }
    const std::lock_guard lock(m_seriesMutex);
    m_series.clear();
}

void PlotFeed::run()
{
#ifdef __linux__
    // Named, so that the system's tools tell it from the window thread.
    pthread_setname_np(pthread_self(), "plot reader");
#endif
    PlotBatch batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        std::vector<std::string> work;
        work.swap(m_queue);
        m_busy = true;
        lock.unlock();
        for (const std::string &kept : work) {
            batch.clear();
            for (size_t at = 0; at + sizeof(qint64) + sizeof(qint32) <= kept.size();) {
                qint64 timeUs = 0;
                qint32 size = 0;
                std::memcpy(&timeUs, kept.data() + at, sizeof timeUs);
                std::memcpy(&size, kept.data() + at + sizeof timeUs, sizeof size);
                at += sizeof timeUs + sizeof size;
                m_series.reader().read(kept.data() + at, size, timeUs, batch);
                at += size_t(size);
            }
            const std::lock_guard seriesLock(m_seriesMutex);
            m_series.apply(batch);
        }
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

} // namespace Tervane
