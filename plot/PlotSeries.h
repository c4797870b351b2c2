#pragma once

#include "plot/PlotFeed.h"
#include "plot/PlotPages.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace Tervane {

// The values of a block as it keeps them: as doubles, or, where every value of the block is
// exactly a whole number over one power of ten (as the numbers a device prints mostly are), as
// those whole numbers, in half the memory. Either way a value reads back as the very double
// that was given.
class PlotValues {
public:
    // -0.0, which no whole number gives.
    static constexpr std::int32_t NegativeZero = std::numeric_limits<std::int32_t>::min();

    PlotValues(const double *doubles, const std::int32_t *whole, double divisor)
        : m_doubles(doubles), m_whole(whole), m_divisor(divisor)
    {
    }
    double operator[](qint64 j) const
    {
        if (m_doubles)
            return m_doubles[j];
        // Both exact, so one division rounds as the number's text was read.
        return fromWhole(m_whole[j]);
    }
    // Null unless the values are kept as doubles.
    const double *doubles() const { return m_doubles; }
    // The whole numbers, where the values are kept as those.
    const std::int32_t *whole() const { return m_whole; }
    double fromWhole(std::int32_t m) const
    {
        return m == NegativeZero ? -0.0 : double(m) / m_divisor;
    }
    // A whole number ordered as its value is: two whole numbers over the same power of ten
    // that differ give doubles that differ, in the same order (they are far more than a
    // double's precision apart); -0.0 is ordered as 0 is.
    static std::int32_t order(std::int32_t m) { return m == NegativeZero ? 0 : m; }
    // The values from the `k`th on.
    PlotValues from(qint64 k) const
    {
        return m_doubles ? PlotValues(m_doubles + k, nullptr, 0)
                         : PlotValues(nullptr, m_whole + k, m_divisor);
    }

private:
    const double *m_doubles;
    const std::int32_t *m_whole;
    double m_divisor;
};

// The points of one curve, oldest first, in blocks: each block holds its first time in
// microseconds and every point's time as an offset from it (4 bytes), and the values as they
// were read (4 bytes as PlotValues keeps them, or 8 more as doubles), so that 1,000,000 points
// take 8 MB, 16 MB where they are not short decimals, and a saved value reads back as it was.
// Past the bound the oldest block goes. A block's arrays share one piece of memory of whole
// pages; the doubles, where it needs them, are pages of their own, taken as they fill.
class PlotCurve {
public:
    static constexpr int BlockPoints = 16384;
    static constexpr int GroupPoints = 64;
    // The points whose pages a block asks for at a time (see PlotSeries.cpp).
    static constexpr int AheadPoints = 2048;

    explicit PlotCurve(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }
    qint64 size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Points dropped from the oldest end since the curve began.
    qint64 dropped() const { return m_dropped; }

    // Adds a point; `timeUs` is never before the last point's. Where `decimals` is not -1,
    // `value` is `whole` over 10^decimals, as the parser reads a short decimal.
    void append(qint64 timeUs, double value, qint64 whole = 0, int decimals = -1)
    {
        // Most points: room in the newest block, within a group begun and pages asked for, and
        // a value kept as the block keeps the others.
        Block *b = m_last;
        if (b) {
            const size_t k = b->count;
            const qint64 offset = timeUs - b->baseUs;
            // Past a group's first point, the block is neither full nor at pages to ask for.
            static_assert(AheadPoints % GroupPoints == 0 && BlockPoints % GroupPoints == 0);
            if (k % GroupPoints != 0 && offset >= 0 &&
                offset <= qint64(std::numeric_limits<std::uint32_t>::max())) {
                const bool doubles = b->scale == Doubles;
                if (doubles || (decimals == b->scale && whole != 0 &&
                                whole <= std::numeric_limits<std::int32_t>::max() &&
                                whole >= -std::numeric_limits<std::int32_t>::max())) {
                    const size_t g = k / GroupPoints;
                    b->groupMin[g] = qMin(b->groupMin[g], value);
                    b->groupMax[g] = qMax(b->groupMax[g], value);
                    b->offsets[k] = std::uint32_t(offset);
                    if (doubles) {
                        b->values[k] = value;
                    } else {
                        b->whole()[k] = std::int32_t(whole);
                        b->largest = qMax<std::int64_t>(b->largest, whole < 0 ? -whole : whole);
                    }
                    b->count = k + 1;
                    ++m_size;
                    return;
                }
            }
        }
        appendSlowly(timeUs, value, whole, decimals);
    }
    // Drops whole oldest blocks while more than `keep` points would still be left.
    void dropOldestBeyond(qint64 keep);
    void clear();

    // Point `i` (0 = oldest kept).
    qint64 timeUs(qint64 i) const
    {
        const auto [b, k] = locate(i);
        return b->baseUs + b->offsets[k];
    }
    double value(qint64 i) const
    {
        const auto [b, k] = locate(i);
        return b->valuesRead()[qint64(k)];
    }
    // The first point at or after `timeUs`; size() when none.
    qint64 lowerBound(qint64 timeUs) const;

    // Calls `f(baseUs, offsets, values, count)` for each run of the points in [from, to) that
    // lie in one block, oldest first: point j of a run is at baseUs + offsets[j].
    template <typename F> void forEachRun(qint64 from, qint64 to, F &&f) const
    {
        if (from >= to)
            return;
        size_t bi = blockOf(from);
        qint64 k = m_firstIndex + from - m_blocks[bi]->first;
        qint64 left = to - from;
        for (; left > 0 && bi < m_blocks.size(); ++bi, k = 0) {
            const Block &b = *m_blocks[bi];
            const qint64 n = qMin<qint64>(qint64(b.count), k + left);
            f(b.baseUs, b.offsets + k, b.valuesRead().from(k), n - k);
            left -= n - k;
        }
    }
    // As forEachRun, with the run's place in its block and the block's group bounds:
    // `f(baseUs, offsets, values, groupMin, groupMax, begin, end)` for points [begin, end) of
    // the block's arrays.
    template <typename F> void forEachBlockRun(qint64 from, qint64 to, F &&f) const
    {
        if (from >= to)
            return;
        size_t bi = blockOf(from);
        qint64 k = m_firstIndex + from - m_blocks[bi]->first;
        qint64 left = to - from;
        for (; left > 0 && bi < m_blocks.size(); ++bi, k = 0) {
            const Block &b = *m_blocks[bi];
            const qint64 n = qMin<qint64>(qint64(b.count), k + left);
            f(b.baseUs, b.offsets, b.valuesRead(), b.groupMin, b.groupMax, k, n);
            left -= n - k;
        }
    }
    // Calls `f(timeUs, value)` for the points in [from, to), oldest first.
    template <typename F> void forEach(qint64 from, qint64 to, F &&f) const
    {
        forEachRun(
            from, to,
            [&f](qint64 base, const std::uint32_t *offsets, const PlotValues &values, qint64 n) {
                for (qint64 j = 0; j < n; ++j)
                    f(base + offsets[j], values[j]);
            });
    }

private:
    // The memory of a block's arrays: whole pages of their own (see PlotPages), so that no
    // page is held for a few bytes past the arrays' end (as one taken from the heap would be).
    class BlockMemory {
    public:
        static constexpr size_t Bytes =
            BlockPoints * (sizeof(std::int32_t) + sizeof(std::uint32_t)) +
            2 * (BlockPoints / GroupPoints) * sizeof(double);
        BlockMemory();
        ~BlockMemory();
        BlockMemory(const BlockMemory &) = delete;
        BlockMemory &operator=(const BlockMemory &) = delete;
        char *data() const { return m_piece.data; }

    private:
        PlotPages::Piece m_piece;
    };
    // The values of a block as doubles, where they are not whole numbers: pages of their own,
    // taken only then.
    class DoublesMemory {
    public:
        static constexpr size_t Bytes = BlockPoints * sizeof(double);
        DoublesMemory();
        ~DoublesMemory();
        DoublesMemory(const DoublesMemory &) = delete;
        DoublesMemory &operator=(const DoublesMemory &) = delete;
        double *data() const { return m_data; }

    private:
        double *m_data = nullptr;
    };
    struct Block {
        Block();
        // The index of its first point, counted from the curve's first point ever.
        qint64 first = 0;
        qint64 baseUs = 0;
        size_t count = 0;
        BlockMemory memory;
        // BlockPoints each: in `memory` the values as whole numbers over 10^scale while `scale`
        // is not Doubles, and the offsets; the values as doubles in `doubles` once it is.
        std::int32_t *wholeValues;
        double *values = nullptr;
        std::uint32_t *offsets;
        std::unique_ptr<DoublesMemory> doubles;
        int scale = 0;
        // The greatest magnitude among the whole numbers.
        std::int64_t largest = 0;
        // The least and greatest value of each GroupPoints points from the block's start, so
        // that a view of many points per pixel reads a group at a time.
        double *groupMin;
        double *groupMax;

        std::int32_t *whole() const { return wholeValues; }
        PlotValues valuesRead() const;
    };
    void appendSlowly(qint64 timeUs, double value, qint64 whole, int decimals);
    static constexpr int Doubles = -1;
    // The powers of ten a block's whole numbers are over: each an exact double.
    static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    static constexpr int MaxScale = 15;
    // Keeps `value` as point `k` of the block as a whole number where it can.
    static bool storeWhole(Block &b, size_t k, double value);
    // The same for a value read as `whole` over 10^decimals, without a division.
    static bool storeDecimal(Block &b, size_t k, double value, qint64 whole, int decimals);
    // The block's whole numbers over 10^scale, `scale` not less than the block's; false where
    // one would not fit.
    static bool rescale(Block &b, size_t k, int scale);
    static void toDoubles(Block &b, size_t k);
    QString m_name;
    // The block holding point `i`, and the block with its place in it.
    size_t blockOf(qint64 i) const;
    std::pair<const Block *, size_t> locate(qint64 i) const
    {
        const size_t bi = blockOf(i);
        const Block *b = m_blocks[bi].get();
        return {b, size_t(m_firstIndex + i - b->first)};
    }

    // A block ends at BlockPoints points, or earlier where a time would lie more than 32 bits
    // of microseconds (about 71 minutes) past the block's start.
    std::deque<std::unique_ptr<Block>> m_blocks;
    // The newest block; null when there is none.
    Block *m_last = nullptr;
    // The index of the oldest kept point, counted as Block::first is.
    qint64 m_firstIndex = 0;
    qint64 m_size = 0;
    qint64 m_dropped = 0;
};

inline PlotValues PlotCurve::Block::valuesRead() const
{
    return scale == Doubles ? PlotValues(values, nullptr, 0)
                            : PlotValues(nullptr, whole(), PowersOfTen[scale]);
}

// Every curve of a plot and the lines they came from.
// Curves are made as values for them arrive, at most MaxCurves; the values of further curves
// are not kept (noted by extraCurvesRefused()). Times are kept in microseconds of the arrival
// clock; lines that end in the same record of bytes are kept a microsecond apart, so that each
// line has a time of its own.
class PlotSeries {
public:
    static constexpr int MaxCurves = 16;
    static constexpr qint64 DefaultKeep = 1000000;

    explicit PlotSeries(qint64 keepPerCurve = DefaultKeep)
        : m_keep(keepPerCurve), m_reader(MaxCurves)
    {
    }

    // One received line, completed at `timeUs`, read here: its values go to their curves, a
    // header line names the unnamed values by place from now on. True when a value was kept.
    bool addLine(const char *text, int size, qint64 timeUs);
    // Lines read straight into the series (PlotFeed reads them on its thread, holding the
    // series' lock for a run of them): readLine() for each, then endReading() once.
    void readLine(const char *text, int size, qint64 timeUs)
    {
        m_reader.read(text, size, timeUs, *this);
    }
    // Curves past the bound lose their oldest blocks, and a view learns of what changed.
    void endReading();
    void clear();

    int curveCount() const { return int(m_curves.size()); }
    const PlotCurve &curve(int i) const { return *m_curves[size_t(i)]; }
    // The curve of that name, or -1.
    int curveIndex(const QString &name) const;
    // The time of the first value, the origin of the time axis; -1 before any.
    qint64 originUs() const { return m_originUs; }
    // The newest line's time; -1 before any.
    qint64 lastUs() const { return m_lastUs; }
    qint64 lineCount() const { return m_lines; }
    // Whether any curve lost its oldest points to the bound.
    bool droppedAny() const;
    bool extraCurvesRefused() const { return m_refused; }
    qint64 keepPerCurve() const { return m_keep; }
    // Advanced by every change, so that a view knows when to draw again.
    quint64 generation() const { return m_generation; }

    // Every kept point as CSV: a header "time,<name>,...", then one row per line that still has
    // a value, its time in seconds since the origin with six decimals, an empty cell for a curve
    // without a value on that line, each number as the shortest text that reads back exactly.
    QByteArray toCsv() const;

private:
    // What the reader gives as it reads a line.
    friend class PlotLineReader;
    int addCurve(const QString &name)
    {
        m_curves.push_back(std::make_unique<PlotCurve>(name));
        m_changed = true;
        return int(m_curves.size()) - 1;
    }
    void addPoint(int curve, qint64 timeUs, const PlotValue &value)
    {
        PlotCurve &c = *m_curves[size_t(curve)];
        c.append(timeUs, value.value, value.whole, value.decimals);
        // Within a block of the bound, also while a long run of lines goes in.
        if (c.size() > m_keep + PlotCurve::BlockPoints)
            c.dropOldestBeyond(m_keep);
    }
    void lineKept(qint64 timeUs)
    {
        if (m_originUs < 0)
            m_originUs = timeUs;
        m_lastUs = timeUs;
        ++m_lines;
        m_changed = true;
    }
    void refuse()
    {
        m_refused = true;
        m_changed = true;
    }

    std::vector<std::unique_ptr<PlotCurve>> m_curves;
    qint64 m_keep;
    PlotLineReader m_reader;
    bool m_changed = false;
    qint64 m_originUs = -1;
    qint64 m_lastUs = -1;
    qint64 m_lines = 0;
    bool m_refused = false;
    quint64 m_generation = 0;
};

} // namespace Tervane
