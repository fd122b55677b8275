#pragma once
// Thins a time series to what a chart's pixel columns can show. Within each
// column the lowest and the highest reading are kept in time order, so a spike
// is never smoothed away; a gap (NaN value) is never bridged. No widgets.
#include <QVector>

namespace varnel::trend {

// Times ascending (any unit); a NaN value is a gap in the line.
struct Series {
    QVector<double> t;
    QVector<double> v;
    int size() const { return t.size(); }
};

// The points of `in` with a time in [from, to], reduced to at most two
// readings per column of `columns` equal columns, with NaN breaks where the
// input has gaps. The nearest point outside each end is added as it is, so
// the line runs to the chart's edges. A range with no more than 2 * columns
// points is returned whole; a reduced one never has two breaks side by side,
// so it has at most 4 x columns + 3 points.
Series reduceToColumns(const Series& in, double from, double to, int columns);

} // namespace varnel::trend
