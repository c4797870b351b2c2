/*
 * Turns a stretch of a curve into one least, greatest, first and last value per pixel column, and
 * separately finds the value range of a stretch. Times become point indexes by binary search, then
 * a single forward pass over the curve's blocks fills the columns. The column in progress is
 * carried from one block to the next, so the pass depends on points arriving in time order.
 */
#include "plot/PlotReduce.h"

#include <cmath>

namespace Tervane {

void reduceCurve(const PlotCurve &curve, qint64 fromUs, qint64 toUs, int columns, PlotReduced &out,
                 qint64 limitUs)
{
    // Reset before the early return, so a caller reusing `out` gets empty columns, not old ones.
    // beforeUs and afterUs keep old values and mean something only where `any` is set.
    out.columns.assign(size_t(qMax(0, columns)), PlotColumn());
    out.before = PlotColumn();
    out.after = PlotColumn();
    if (columns <= 0 || toUs <= fromUs || curve.empty())
        return;
    const qint64 from = curve.lowerBound(fromUs);
    // Searching for the time plus one keeps points exactly at the limit: with times 10, 20, 30 and
    // a limit of 20, end is 2.
    const qint64 end = limitUs >= 0 ? curve.lowerBound(limitUs + 1) : curve.size();
    const qint64 to = qMin(end, curve.lowerBound(toUs + 1));
    // With a limit earlier than the range, the point before the range may itself lie past the
    // limit, and is then left out.
    if (from > 0 && from - 1 < end) {
        const double v = curve.value(from - 1);
        out.before = {v, v, v, v, true};
        out.beforeUs = curve.timeUs(from - 1);
    }
    if (to < end) {
        const double v = curve.value(to);
        out.after = {v, v, v, v, true};
        out.afterUs = curve.timeUs(to);
    }
    const double scale = double(columns) / double(toUs - fromUs);
    PlotColumn *cols = out.columns.data();
    const int lastColumn = columns - 1;
    // Points come in time order, so a column's points come together: the column being filled
    // is kept in registers and stored once it is done. Values are finite (the parser takes no
    // other).
    int x = -1;
    PlotColumn c;
    constexpr qint64 G = PlotCurve::GroupPoints;
    curve.forEachBlockRun(
        from, to,
        [&](qint64 base, const std::uint32_t *offsets, const PlotValues &values,
            const double *groupMin, const double *groupMax, qint64 begin, qint64 end) {
            // Negative where the block starts before the range; adding the point's scaled offset
            // brings it back to a column from 0 up.
            const double shift = double(base - fromUs) * scale;
            auto columnOf = [&](qint64 j) {
                // A point exactly at toUs lands one past the end: over 0 to 1000 with 100 columns,
                // 250 gives 25, but 1000 gives 100 and is held to 99.
                return qMin(lastColumn, int(double(offsets[j]) * scale + shift));
            };
            // A whole group within one column is read from its bounds.
            auto group = [&](qint64 j) {
                const int at = columnOf(j);
                const double lo = groupMin[j / G];
                const double hi = groupMax[j / G];
                if (at != x) {
                    if (x >= 0)
                        cols[x] = c;
                    x = at;
                    c = {lo, hi, values[j], values[j + G - 1], true};
                } else {
                    c.min = lo < c.min ? lo : c.min;
                    c.max = hi > c.max ? hi : c.max;
                    c.last = values[j + G - 1];
                }
            };
            // The stored bounds cover the full group, so they serve only if the run holds all of
            // it. As times never go back, first and last in one column put the rest there too.
            auto wholeGroup = [&](qint64 j) {
                return j % G == 0 && j + G <= end && columnOf(j) == columnOf(j + G - 1);
            };
            if (const double *doubles = values.doubles()) {
                for (qint64 j = begin; j < end;) {
                    if (wholeGroup(j)) {
                        group(j);
                        j += G;
                        continue;
                    }
                    const double v = doubles[j];
                    const int at = columnOf(j);
                    ++j;
                    if (at != x) {
                        if (x >= 0)
                            cols[x] = c;
                        x = at;
                        c = {v, v, v, v, true};
                        continue;
                    }
                    c.min = v < c.min ? v : c.min;
                    c.max = v > c.max ? v : c.max;
                    c.last = v;
                }
                return;
            }
            // Whole numbers: the points of a column in this run are compared as they are, in
            // their order (the values' own), and only the least, the greatest and the last are
            // read as doubles, when the column or the run ends. The first of equals stays, as
            // above.
            const std::int32_t *whole = values.whole();
            // True while lo, hi and last hold points not yet merged into c. A column's first point
            // goes straight into c, so it leaves this false.
            bool open = false;
            std::int32_t lo = 0;
            std::int32_t hi = 0;
            std::int32_t last = 0;
            auto close = [&] {
                if (!open)
                    return;
                const double min = values.fromWhole(lo);
                const double max = values.fromWhole(hi);
                c.min = min < c.min ? min : c.min;
                c.max = max > c.max ? max : c.max;
                c.last = values.fromWhole(last);
                open = false;
            };
            for (qint64 j = begin; j < end;) {
                if (wholeGroup(j)) {
                    // Pending points are older than the group: merged later, they would overwrite
                    // its last value, or miss their column if the group starts a new one.
                    close();
                    group(j);
                    j += G;
                    continue;
                }
                const std::int32_t m = whole[j];
                const int at = columnOf(j);
                ++j;
                if (at != x) {
                    close();
                    if (x >= 0)
                        cols[x] = c;
                    x = at;
                    const double v = values.fromWhole(m);
                    c = {v, v, v, v, true};
                    continue;
                }
                if (!open) {
                    open = true;
                    lo = hi = last = m;
                    continue;
                }
                // Minus zero is stored as a marker, so comparing goes through order(), while lo
                // and hi keep the stored number for fromWhole.
                const std::int32_t k = PlotValues::order(m);
                lo = k < PlotValues::order(lo) ? m : lo;
                hi = k > PlotValues::order(hi) ? m : hi;
                last = m;
            }
            // The pending numbers are in this block's scale, and the next block may have another.
            close();
        });
    if (x >= 0)
        cols[x] = c;
}

// Leaves min and max untouched when it returns false.
bool curveRange(const PlotCurve &curve, qint64 fromUs, qint64 toUs, double &min, double &max)
{
    bool any = false;
    curve.forEach(curve.lowerBound(fromUs), curve.lowerBound(toUs + 1), [&](qint64, double v) {
        if (!std::isfinite(v))
            return;
        if (!any) {
            min = max = v;
            any = true;
        } else {
            min = qMin(min, v);
            max = qMax(max, v);
        }
    });
    return any;
}

} // namespace Tervane
