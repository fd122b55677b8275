// The reduction to pixel columns, as a table of series: whatever the shape,
// every column's extremes survive, no gap is bridged, and the point count is
// bounded by the width.
#include <gtest/gtest.h>

#include <QMap>
#include <QPair>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "trend/SeriesReduction.h"

using varnel::trend::reduceToColumns;
using varnel::trend::Series;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Series make(int n, const std::function<double(int)>& value)
{
    Series s;
    for (int i = 0; i < n; ++i) {
        s.t.append(600.0 * i);
        s.v.append(value(i));
    }
    return s;
}

struct Case {
    const char* name;
    Series in;
    double from;
    double to;
    int columns;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

int columnOf(const Case& c, double t)
{
    const double x = (t - c.from) / (c.to - c.from) * c.columns;
    return std::clamp(static_cast<int>(x), 0, c.columns - 1);
}

class Reduction : public ::testing::TestWithParam<Case> {};

TEST_P(Reduction, KeepsExtremesAndGapsWithinTheWidth)
{
    const Case& c = GetParam();
    const Series out = reduceToColumns(c.in, c.from, c.to, c.columns);
    ASSERT_EQ(out.t.size(), out.v.size());

    // Bounded: two readings and two breaks a column, plus a neighbour at each end.
    EXPECT_LE(out.size(), 4 * c.columns + 3);
    EXPECT_TRUE(std::is_sorted(out.t.begin(), out.t.end()));

    // Every column's lowest and highest reading are there, at their times.
    QMap<int, QPair<double, double>> extremes;
    for (int i = 0; i < c.in.size(); ++i) {
        if (c.in.t[i] < c.from || c.in.t[i] > c.to || std::isnan(c.in.v[i]))
            continue;
        const int col = columnOf(c, c.in.t[i]);
        auto it = extremes.find(col);
        if (it == extremes.end())
            extremes.insert(col, {c.in.v[i], c.in.v[i]});
        else
            *it = {std::min(it->first, c.in.v[i]), std::max(it->second, c.in.v[i])};
    }
    for (auto it = extremes.cbegin(); it != extremes.cend(); ++it) {
        for (double want : {it.value().first, it.value().second}) {
            bool found = false;
            for (int i = 0; i < out.size() && !found; ++i)
                found = out.v[i] == want && out.t[i] >= c.from && out.t[i] <= c.to && columnOf(c, out.t[i]) == it.key();
            EXPECT_TRUE(found) << "column " << it.key() << " lost its extreme " << want;
        }
    }

    // No line is drawn across a gap: two readings joined in the output have no gap between them in the input.
    QVector<int> gapsBefore(c.in.size() + 1, 0); // gaps among the first k input points
    for (int k = 0; k < c.in.size(); ++k)
        gapsBefore[k + 1] = gapsBefore[k] + (std::isnan(c.in.v[k]) ? 1 : 0);
    auto indexAfter = [&](double t) {
        return static_cast<int>(std::upper_bound(c.in.t.begin(), c.in.t.end(), t) - c.in.t.begin());
    };
    for (int i = 1; i < out.size(); ++i) {
        if (std::isnan(out.v[i - 1]) || std::isnan(out.v[i]))
            continue;
        const int a = indexAfter(out.t[i - 1]);
        const int b = indexAfter(out.t[i]) - 1; // the later reading itself
        EXPECT_EQ(gapsBefore[b] - gapsBefore[a], 0) << "a gap bridged between " << out.t[i - 1] << " and " << out.t[i];
    }

    // Every reading the output keeps is one of the input's, at its own time.
    for (int i = 0; i < out.size(); ++i) {
        if (std::isnan(out.v[i]))
            continue;
        const auto at = std::lower_bound(c.in.t.begin(), c.in.t.end(), out.t[i]) - c.in.t.begin();
        ASSERT_LT(at, c.in.size());
        EXPECT_EQ(c.in.v[static_cast<int>(at)], out.v[i]);
    }
}

const int kYear = 52560; // a year of 10-minute reports
const double kYearEnd = 600.0 * (kYear - 1);

INSTANTIATE_TEST_SUITE_P(
    Shapes, Reduction,
    ::testing::Values(
        Case{"flat_with_one_spike_up", make(kYear, [](int i) { return i == 31337 ? 99.5 : 50.0; }), 0, kYearEnd, 1000},
        Case{"flat_with_one_spike_down", make(kYear, [](int i) { return i == 7 ? -3.0 : 50.0; }), 0, kYearEnd, 1000},
        Case{"noisy_wave", make(kYear, [](int i) { return 50 + 40 * std::sin(i / 300.0) + (i * 7919 % 13) * 0.1; }), 0,
             kYearEnd, 1366},
        Case{"every_other_reading_missing", make(kYear, [](int i) { return i % 2 ? kNaN : double(i % 97); }), 0,
             kYearEnd, 800},
        Case{"one_reading_between_long_gaps",
             make(kYear, [](int i) { return i == 20000 ? 12.0 : (i < 100 || i > 50000 ? 30.0 : kNaN); }), 0, kYearEnd,
             1000},
        Case{"gap_inside_one_column", make(kYear, [](int i) { return i >= 1000 && i < 1003 ? kNaN : 10.0 + (i % 5); }),
             0, kYearEnd, 500},
        Case{"nothing_but_gaps", make(kYear, [](int) { return kNaN; }), 0, kYearEnd, 1000},
        Case{"zoomed_into_a_week", make(kYear, [](int i) { return i % 1000 == 0 ? 80.0 : 40.0 + i % 3; }),
             600.0 * 20000, 600.0 * 21008, 200},
        Case{"fewer_points_than_columns", make(300, [](int i) { return i % 50 == 0 ? kNaN : double(i); }), 0,
             600.0 * 299, 1920},
        Case{"one_column", make(5000, [](int i) { return i == 4000 ? -1.0 : (i == 4100 ? kNaN : 1.0); }), 0,
             600.0 * 4999, 1},
        Case{"range_past_the_data", make(kYear, [](int i) { return double(i % 11); }), -1e6, kYearEnd + 1e6, 700}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReductionEdges, AFewPointsComeBackWholeWithTheirNeighbours)
{
    const Series in = make(1000, [](int i) { return i % 10 == 3 ? kNaN : double(i); });
    // Points 100..199 lie in the range: fewer than two a column.
    const Series out = reduceToColumns(in, 600.0 * 100, 600.0 * 199, 100);
    ASSERT_EQ(out.size(), 102);
    EXPECT_EQ(out.t.first(), 600.0 * 99);
    EXPECT_EQ(out.t.last(), 600.0 * 200);
    EXPECT_TRUE(std::isnan(out.v[4])); // point 103
}

TEST(ReductionEdges, NothingToReduce)
{
    EXPECT_EQ(reduceToColumns(Series{}, 0, 100, 100).size(), 0);
    const Series in = make(10, [](int i) { return double(i); });
    EXPECT_EQ(reduceToColumns(in, 100, 0, 100).size(), 0); // an empty range
    // A range between two reports shows the line through it.
    const Series between = reduceToColumns(in, 610, 1190, 100);
    ASSERT_EQ(between.size(), 2);
    EXPECT_EQ(between.v[0], 1.0);
    EXPECT_EQ(between.v[1], 2.0);
}

TEST(ReductionEdges, AYearFitsTheScreenWidth)
{
    const Series in = make(kYear, [](int i) { return std::sin(i * 0.37) * 10; });
    for (int width : {320, 1366, 1920}) {
        const Series out = reduceToColumns(in, 0, kYearEnd, width);
        EXPECT_LE(out.size(), 2 * width) << width; // no gaps: readings only
        EXPECT_GE(out.size(), width) << width;
    }
}

} // namespace
