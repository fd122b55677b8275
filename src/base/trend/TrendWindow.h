#pragma once
// What part of a trend the charts show, and which report is under the mouse:
// the time window on opening (the data, not the whole range asked for), the
// window after a wheel step (the time under the mouse keeps its place), and
// the report drawn near a pixel. Times in milliseconds. No widgets.
#include <QPointF>
#include <QVector>

#include "trend/SeriesReduction.h"

namespace varnel::trend {

struct TimeWindow {
    double from = 0;
    double to = 0;
    double span() const { return to - from; }
};

// The window that shows every time of `times` (ascending) with a small margin
// on both sides, at least `minSpan` wide (a lone report in its middle), and
// inside `limits`; all of `limits` without times.
TimeWindow fitToTimes(const QVector<double>& times, const TimeWindow& limits, double minSpan);

// `window` narrowed (factor < 1) or widened around `at`: the time `at` keeps
// its share of the window, so it stays under the mouse. The span stays
// between `minSpan` and the width of `limits`; a window that would cross an
// edge of `limits` is moved inside, the only case in which `at` moves.
TimeWindow zoomAround(const TimeWindow& window, double factor, double at, const TimeWindow& limits, double minSpan);

// A linear map from values to pixels, as a chart's axis draws them.
struct AxisMap {
    double value1 = 0, value2 = 1;
    double pixel1 = 0, pixel2 = 1;
    double toPixel(double v) const { return pixel1 + (v - value1) * (pixel2 - pixel1) / (value2 - value1); }
    double toValue(double p) const { return value1 + (p - pixel1) * (value2 - value1) / (pixel2 - pixel1); }
};

// The point of `series` (times ascending; NaN values are not drawn) nearest
// to `cursor`, if it is within `radius` pixels of it; else -1.
int pointNear(const Series& series, const AxisMap& time, const AxisMap& value, const QPointF& cursor, double radius);

} // namespace varnel::trend
