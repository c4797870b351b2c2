#include "plot/PlotReduce.h"

#include <cmath>

namespace Tervane {

void reduceCurve(const PlotCurve &curve, qint64 fromUs, qint64 toUs, int columns, PlotReduced &out,
                 qint64 limitUs)
{
    out.columns.assign(size_t(qMax(0, columns)), PlotColumn());
    out.before = PlotColumn();
    out.after = PlotColumn();
    if (columns <= 0 || toUs <= fromUs || curve.empty())
        return;
    const qint64 from = curve.lowerBound(fromUs);
    const qint64 end = limitUs >= 0 ? curve.lowerBound(limitUs + 1) : curve.size();
    const qint64 to = qMin(end, curve.lowerBound(toUs + 1));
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
    curve.forEach(from, to, [&](qint64 t, double v) {
        if (!std::isfinite(v))
            return;
        const int x = qMin(lastColumn, int(double(t - fromUs) * scale));
        PlotColumn &c = cols[x];
        if (!c.any) {
            c = {v, v, v, v, true};
        } else {
            if (v < c.min)
                c.min = v;
            if (v > c.max)
                c.max = v;
            c.last = v;
        }
    });
}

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
