#include "trend/TrendWindow.h"

#include <algorithm>
#include <cmath>

namespace varnel::trend {

namespace {

constexpr double kMarginShare = 0.03; // of the data's span, on each side

// `w` moved (not resized) to lie inside `limits`, as far as it fits.
TimeWindow inside(TimeWindow w, const TimeWindow& limits)
{
    const double span = std::min(w.span(), limits.span());
    w.from = std::clamp(w.from, limits.from, limits.to - span);
    w.to = w.from + span;
    return w;
}

} // namespace

TimeWindow fitToTimes(const QVector<double>& times, const TimeWindow& limits, double minSpan)
{
    if (times.isEmpty())
        return limits;
    const double first = times.first();
    const double last = times.last();
    // Reports outside the range asked for (a clock set back) widen the limits.
    const TimeWindow all{std::min(limits.from, first), std::max(limits.to, last)};
    const double margin = (last - first) * kMarginShare;
    TimeWindow w{std::max(first - margin, all.from), std::min(last + margin, all.to)};
    const double least = std::min(minSpan, all.span());
    if (w.span() < least) {
        const double middle = (first + last) / 2;
        w = inside({middle - least / 2, middle + least / 2}, all);
    }
    return w;
}

TimeWindow zoomAround(const TimeWindow& window, double factor, double at, const TimeWindow& limits, double minSpan)
{
    if (!(factor > 0) || !(window.span() > 0))
        return inside(window, limits);
    const double floor = std::min(minSpan, limits.span());
    const double span = std::clamp(window.span() * factor, floor, limits.span());
    at = std::clamp(at, window.from, window.to);
    const double share = (at - window.from) / window.span();
    return inside({at - share * span, at - share * span + span}, limits);
}

int pointNear(const Series& series, const AxisMap& time, const AxisMap& value, const QPointF& cursor, double radius)
{
    // Only the reports within `radius` pixels left and right can be that near.
    const double t1 = time.toValue(cursor.x() - radius);
    const double t2 = time.toValue(cursor.x() + radius);
    const auto begin = std::lower_bound(series.t.begin(), series.t.end(), std::min(t1, t2));
    const auto end = std::upper_bound(series.t.begin(), series.t.end(), std::max(t1, t2));
    int best = -1;
    double bestDistance = radius * radius;
    for (auto it = begin; it != end; ++it) {
        const int i = static_cast<int>(it - series.t.begin());
        const double v = series.v[i];
        if (std::isnan(v))
            continue;
        const double dx = time.toPixel(*it) - cursor.x();
        const double dy = value.toPixel(v) - cursor.y();
        const double d = dx * dx + dy * dy;
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace varnel::trend
