#include "trend/SeriesReduction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel::trend {

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

class Reducer {
public:
    Reducer(const Series& in, Series* out) : m_in(in), m_out(out) {}

    void add(int i, int column)
    {
        if (column != m_column && m_min >= 0)
            flush();
        m_column = column;
        const double v = m_in.v[i];
        if (std::isnan(v)) {
            if (m_min >= 0)
                m_gaps.append(m_in.t[i]);
            else
                m_gapPending = true;
            m_lastGapTime = m_in.t[i];
            return;
        }
        if (m_min < 0) {
            m_min = m_max = i;
            return;
        }
        if (v < m_in.v[m_min])
            m_min = i;
        if (v > m_in.v[m_max])
            m_max = i;
    }

    // Ends the reduced stretch; a gap left open at its end stays visible.
    void finish()
    {
        if (m_min >= 0)
            flush();
        if (m_gapPending)
            emitBreak(m_lastGapTime);
    }

private:
    void flush()
    {
        const int e1 = std::min(m_min, m_max);
        const int e2 = std::max(m_min, m_max);
        const double t1 = m_in.t[e1];
        const double t2 = m_in.t[e2];
        bool before = m_gapPending;
        bool between = false;
        bool after = false;
        double afterTime = 0;
        for (double g : m_gaps) {
            if (g < t1)
                before = true;
            else if (g < t2)
                between = true;
            else {
                after = true;
                afterTime = g;
            }
        }
        if (before)
            emitBreak(t1);
        emitPoint(e1);
        if (e2 != e1) {
            if (between)
                emitBreak(t2);
            emitPoint(e2);
        }
        if (after)
            emitBreak(afterTime);
        m_gapPending = after;
        m_min = m_max = -1;
        m_gaps.clear();
    }

    void emitPoint(int i)
    {
        m_out->t.append(m_in.t[i]);
        m_out->v.append(m_in.v[i]);
    }

    void emitBreak(double t)
    {
        if (m_out->v.isEmpty() || std::isnan(m_out->v.last()))
            return;
        m_out->t.append(t);
        m_out->v.append(kGap);
    }

    const Series& m_in;
    Series* m_out;
    int m_column = -1;
    int m_min = -1; // the column's lowest and highest reading, -1 before its first
    int m_max = -1;
    bool m_gapPending = false; // a gap since the last reading emitted
    double m_lastGapTime = 0;
    QVector<double> m_gaps; // gap times after the column's first reading
};

} // namespace

Series reduceToColumns(const Series& in, double from, double to, int columns)
{
    Series out;
    const int n = std::min(in.t.size(), in.v.size());
    if (n == 0 || !(to >= from))
        return out;
    const auto begin = in.t.constBegin();
    const int lo = static_cast<int>(std::lower_bound(begin, begin + n, from) - begin);
    const int hi = static_cast<int>(std::upper_bound(begin, begin + n, to) - begin); // one past
    const int first = std::max(0, lo - 1);
    const int last = std::min(n, hi + 1); // one past
    columns = std::max(1, columns);

    if (hi - lo <= 2 * columns) {
        out.t = in.t.mid(first, last - first);
        out.v = in.v.mid(first, last - first);
        return out;
    }
    out.t.reserve(4 * columns + 4);
    out.v.reserve(4 * columns + 4);
    if (first < lo) {
        out.t.append(in.t[first]);
        out.v.append(in.v[first]);
    }
    Reducer reducer(in, &out);
    const double span = to - from;
    for (int i = lo; i < hi; ++i) {
        const double x = span > 0 ? (in.t[i] - from) / span * columns : 0.0;
        const int column = std::clamp(static_cast<int>(x), 0, columns - 1);
        reducer.add(i, column);
    }
    reducer.finish();
    if (hi < last) {
        // A gap already closes the stretch: do not add a second break for a gap neighbour.
        if (!(std::isnan(in.v[hi]) && !out.v.isEmpty() && std::isnan(out.v.last()))) {
            out.t.append(in.t[hi]);
            out.v.append(in.v[hi]);
        }
    }
    return out;
}

} // namespace varnel::trend
