#pragma once

#include "plot/PlotSeries.h"

#include <vector>

namespace Tervane {

// What one pixel column of a curve shows: the least and greatest value in it, and the first
// and last, which join it to the columns beside it.
struct PlotColumn {
    double min = 0;
    double max = 0;
    double first = 0;
    double last = 0;
    bool any = false;
};

// The curve's points in [fromUs, toUs] reduced to `columns` columns of equal time, the first
// at fromUs. The point just before and just after the range are given too (`before`, `after`;
// their `any` false where there is none), so that a line can be drawn to the edges. Points after
// `limitUs` (where it is not -1) are left out.
struct PlotReduced {
    std::vector<PlotColumn> columns;
    PlotColumn before;
    PlotColumn after;
    qint64 beforeUs = 0;
    qint64 afterUs = 0;
};

void reduceCurve(const PlotCurve &curve, qint64 fromUs, qint64 toUs, int columns, PlotReduced &out,
                 qint64 limitUs = -1);

// The least and greatest value of the curve's points in [fromUs, toUs]; false when none.
bool curveRange(const PlotCurve &curve, qint64 fromUs, qint64 toUs, double &min, double &max);

} // namespace Tervane
