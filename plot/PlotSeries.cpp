#include "plot/PlotSeries.h"

#include "plot/PlotPages.h"
#include "plot/PlotParse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Tervane {

namespace {

// The points a block takes next have their pages asked for in one call: taken one page at a
// time, by faults, they cost a flood's reading thread as much as reading its numbers where
// faults are dear (a virtual machine). Asked for a little ahead only, so that the memory held
// stays what the points need.
constexpr int AheadPoints = PlotCurve::AheadPoints;
static_assert(PlotCurve::BlockPoints % AheadPoints == 0 &&
              AheadPoints % PlotCurve::GroupPoints == 0);

void prepareAhead(const void *from, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Every page holding part of the range: the first holds points before it, the last may
    // reach past the block's array into other memory of the process; asking for a page early
    // changes nothing in it.
    const std::uintptr_t start = std::uintptr_t(from) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(from) + bytes + page - 1) & ~(page - 1);
    // Where it is not known (older systems) the pages come by faults as before.
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)bytes;
#endif
}

} // namespace

PlotCurve::BlockMemory::BlockMemory() : m_piece(PlotPages::blocks(Bytes).take()) {}

PlotCurve::BlockMemory::~BlockMemory()
{
    PlotPages::blocks(Bytes).give(m_piece);
}

PlotCurve::DoublesMemory::DoublesMemory()
{
#ifdef __linux__
    void *pages =
        ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<double *>(pages);
#else
    m_data = new double[BlockPoints];
#endif
}

PlotCurve::DoublesMemory::~DoublesMemory()
{
#ifdef __linux__
    ::munmap(m_data, Bytes);
#else
    delete[] m_data;
#endif
}

// The whole numbers first, at the start of the pages, then the offsets and the group bounds:
// each array's place suits its type.
PlotCurve::Block::Block()
    : wholeValues(reinterpret_cast<std::int32_t *>(memory.data())),
      offsets(
          reinterpret_cast<std::uint32_t *>(memory.data() + BlockPoints * sizeof(std::int32_t))),
      groupMin(reinterpret_cast<double *>(
          memory.data() + BlockPoints * (sizeof(std::int32_t) + sizeof(std::uint32_t)))),
      groupMax(groupMin + BlockPoints / GroupPoints)
{
}

bool PlotCurve::storeWhole(Block &b, size_t k, double value)
{
    std::int32_t *whole = b.whole();
    if (value == 0 && std::signbit(value)) {
        whole[k] = PlotValues::NegativeZero;
        return true;
    }
    constexpr double Bound = double(std::numeric_limits<std::int32_t>::max());
    // The block's scale first; a greater one where the value needs more decimals and the
    // numbers kept so far, made that much greater, still fit.
    for (int scale = b.scale; scale <= MaxScale; ++scale) {
        const double scaled = value * PowersOfTen[scale];
        if (!(std::fabs(scaled) <= Bound))
            return false;
        const auto m = std::int32_t(std::llrint(scaled));
        // Kept only where it reads back as the very same double.
        const double back = double(m) / PowersOfTen[scale];
        if (std::memcmp(&back, &value, sizeof back) != 0)
            continue;
        if (!rescale(b, k, scale))
            return false;
        whole[k] = m;
        b.largest = std::max<std::int64_t>(b.largest, std::abs(std::int64_t(m)));
        return true;
    }
    return false;
}

bool PlotCurve::rescale(Block &b, size_t k, int scale)
{
    if (scale == b.scale)
        return true;
    const auto factor = std::int64_t(PowersOfTen[scale - b.scale]);
    if (b.largest > std::numeric_limits<std::int32_t>::max() / factor)
        return false;
    // The same number over a greater power of ten: its value is unchanged, and so is the
    // double it rounds to.
    std::int32_t *whole = b.whole();
    for (size_t j = 0; j < k; ++j)
        if (whole[j] != PlotValues::NegativeZero)
            whole[j] = std::int32_t(whole[j] * factor);
    b.largest *= factor;
    b.scale = scale;
    return true;
}

bool PlotCurve::storeDecimal(Block &b, size_t k, double value, qint64 whole, int decimals)
{
    if (whole == 0) {
        b.whole()[k] = std::signbit(value) ? PlotValues::NegativeZero : 0;
        return true;
    }
    constexpr qint64 Largest = std::numeric_limits<std::int32_t>::max();
    // The block takes the decimals as printed where its numbers fit, so that the next values,
    // printed alike, go in as they are; else zeros after the last digit, which say nothing of
    // the value, are dropped: 2.50 is 25 over 10.
    if (decimals > b.scale && std::abs(whole) <= Largest && rescale(b, k, decimals)) {
        b.whole()[k] = std::int32_t(whole);
        b.largest = std::max<std::int64_t>(b.largest, std::abs(whole));
        return true;
    }
    while (decimals > b.scale && whole % 10 == 0) {
        whole /= 10;
        --decimals;
    }
    if (decimals < b.scale) {
        const auto factor = qint64(PowersOfTen[b.scale - decimals]);
        if (std::abs(whole) > Largest / factor)
            return false;
        whole *= factor;
    } else if (std::abs(whole) > Largest || !rescale(b, k, decimals)) {
        return false;
    }
    // Over the same power of ten as the parser read it, or a greater one with a number as
    // many times greater: the same quotient, rounded to the same double.
    b.whole()[k] = std::int32_t(whole);
    b.largest = std::max<std::int64_t>(b.largest, std::abs(whole));
    return true;
}

void PlotCurve::toDoubles(Block &b, size_t k)
{
    // Pages of their own, taken only now: most blocks never need them.
    const PlotValues read = b.valuesRead();
    b.doubles = std::make_unique<DoublesMemory>();
    b.values = b.doubles->data();
    prepareAhead(b.values, (k / AheadPoints + 1) * AheadPoints * sizeof(double));
    for (size_t j = 0; j < k; ++j)
        b.values[j] = read[qint64(j)];
    b.scale = Doubles;
}

void PlotCurve::appendSlowly(qint64 timeUs, double value, qint64 whole, int decimals)
{
    Block *last = m_blocks.empty() ? nullptr : m_blocks.back().get();
    if (!last || qint64(last->count) >= BlockPoints || timeUs - last->baseUs < 0 ||
        timeUs - last->baseUs > qint64(std::numeric_limits<std::uint32_t>::max())) {
        auto block = std::make_unique<Block>();
        block->first = m_firstIndex + m_size;
        block->baseUs = timeUs;
        m_blocks.push_back(std::move(block));
        last = m_last = m_blocks.back().get();
    }
    const size_t k = last->count;
    if (k % AheadPoints == 0) {
        prepareAhead(last->offsets + k, AheadPoints * sizeof(std::uint32_t));
        if (last->scale == Doubles)
            prepareAhead(last->values + k, AheadPoints * sizeof(double));
        else
            prepareAhead(last->whole() + k, AheadPoints * sizeof(std::int32_t));
    }
    const size_t g = k / GroupPoints;
    if (k % GroupPoints == 0) {
        last->groupMin[g] = value;
        last->groupMax[g] = value;
    } else {
        last->groupMin[g] = qMin(last->groupMin[g], value);
        last->groupMax[g] = qMax(last->groupMax[g], value);
    }
    last->offsets[k] = std::uint32_t(timeUs - last->baseUs);
    if (last->scale != Doubles &&
        !(decimals >= 0 && decimals <= MaxScale ? storeDecimal(*last, k, value, whole, decimals)
                                                : storeWhole(*last, k, value)))
        toDoubles(*last, k);
    if (last->scale == Doubles)
        last->values[k] = value;
    last->count = k + 1;
    ++m_size;
}

void PlotCurve::dropOldestBeyond(qint64 keep)
{
    while (m_blocks.size() > 1) {
        const qint64 n = qint64(m_blocks.front()->count);
        if (m_size - n < keep)
            break;
        m_blocks.pop_front();
        m_size -= n;
        m_dropped += n;
        m_firstIndex += n;
    }
}

void PlotCurve::clear()
{
    m_blocks.clear();
    m_last = nullptr;
    m_firstIndex += m_size;
    m_size = 0;
    m_dropped = 0;
}

size_t PlotCurve::blockOf(qint64 i) const
{
    const qint64 g = m_firstIndex + i;
    // The last block whose first point is at or before g.
    size_t lo = 0;
    size_t hi = m_blocks.size();
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (m_blocks[mid]->first <= g)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

qint64 PlotCurve::lowerBound(qint64 timeUs) const
{
    qint64 lo = 0;
    qint64 hi = m_size;
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (this->timeUs(mid) < timeUs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int PlotSeries::curveIndex(const QString &name) const
{
    for (size_t i = 0; i < m_curves.size(); ++i)
        if (m_curves[i]->name() == name)
            return int(i);
    return -1;
}

bool PlotSeries::addLine(const char *text, int size, qint64 timeUs)
{
    const qint64 before = m_lines;
    readLine(text, size, timeUs);
    endReading();
    return m_lines > before;
}

void PlotSeries::endReading()
{
    if (!m_changed)
        return;
    for (const auto &curve : m_curves)
        curve->dropOldestBeyond(m_keep);
    m_changed = false;
    ++m_generation;
}

void PlotSeries::clear()
{
    m_curves.clear();
    m_reader.forgetCurves();
    m_originUs = -1;
    m_lastUs = -1;
    m_lines = 0;
    m_refused = false;
    ++m_generation;
}

bool PlotSeries::droppedAny() const
{
    return std::any_of(m_curves.begin(), m_curves.end(),
                       [](const auto &c) { return c->dropped() > 0; });
}

namespace {

void appendNumber(QByteArray &out, double v)
{
    char text[32];
    // The shortest text that reads back as the same double.
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    if (error == std::errc())
        out.append(text, end - text);
}

void appendSeconds(QByteArray &out, qint64 us)
{
    // Whole microseconds as seconds with six decimals, without a double's rounding.
    char text[40];
    const qint64 whole = us / 1000000;
    const qint64 part = us % 1000000;
    const int n =
        us < 0
            ? std::snprintf(text, sizeof text, "-%lld.%06lld", -(long long)whole, -(long long)part)
            : std::snprintf(text, sizeof text, "%lld.%06lld", (long long)whole, (long long)part);
    out.append(text, n);
}

// A name as a CSV cell: quoted where it holds a comma, a quote or a line break.
void appendCell(QByteArray &out, const QString &name)
{
    const QByteArray text = name.toUtf8();
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') &&
        !text.contains('\r')) {
        out.append(text);
        return;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

QByteArray PlotSeries::toCsv() const
{
    QByteArray out;
    out.append("time");
    for (const auto &c : m_curves) {
        out.append(',');
        appendCell(out, c->name());
    }
    out.append('\n');
    const size_t n = m_curves.size();
    std::vector<qint64> next(n, 0);
    out.reserve(out.size() + qsizetype(m_lines) * qsizetype(8 + 12 * n));
    for (;;) {
        // The oldest line still to write: the smallest time among the curves' next points.
        qint64 t = std::numeric_limits<qint64>::max();
        for (size_t i = 0; i < n; ++i)
            if (next[i] < m_curves[i]->size())
                t = qMin(t, m_curves[i]->timeUs(next[i]));
        if (t == std::numeric_limits<qint64>::max())
            break;
        appendSeconds(out, t - m_originUs);
        for (size_t i = 0; i < n; ++i) {
            out.append(',');
            const PlotCurve &c = *m_curves[i];
            if (next[i] < c.size() && c.timeUs(next[i]) == t)
                appendNumber(out, c.value(next[i]++));
        }
        out.append('\n');
    }
    return out;
}

} // namespace Tervane
