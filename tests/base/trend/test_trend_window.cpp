// The trend's time window on opening and after a wheel step, and which report
// is under the mouse, each as a table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trend/TrendWindow.h"

using namespace varnel::trend;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHour = 3600e3;
constexpr double kMinute = 60e3;
const TimeWindow kMonth{0, 30 * 24 * kHour};

TEST(TrendWindow, OpensOnTheReports)
{
    struct Case {
        const char* what;
        QVector<double> times;
        TimeWindow limits;
        TimeWindow expected;
    } cases[] = {
        {"no reports: the range asked for", {}, kMonth, kMonth},
        {"a few hours at the end of a month: those hours, with margins",
         {kMonth.to - 5 * kHour, kMonth.to - 3 * kHour, kMonth.to - 1 * kHour},
         kMonth,
         {kMonth.to - 5 * kHour - 0.12 * kHour, kMonth.to - 1 * kHour + 0.12 * kHour}},
        {"a margin past the range is cut",
         {kMonth.to - 2 * kHour, kMonth.to},
         kMonth,
         {kMonth.to - 2.06 * kHour, kMonth.to}},
        {"one report: a minute around it", {10 * kHour}, kMonth, {10 * kHour - kMinute / 2, 10 * kHour + kMinute / 2}},
        {"one report at the start: the minute after it", {0}, kMonth, {0, kMinute}},
        {"reports before the range (a clock set back) stay in view",
         {-2 * kHour, kHour},
         {0, 10 * kHour},
         {-2 * kHour, kHour + 0.09 * kHour}},
        {"a range shorter than a minute", {10e3}, {0, 20e3}, {0, 20e3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimeWindow w = fitToTimes(c.times, c.limits, kMinute);
        EXPECT_NEAR(w.from, c.expected.from, 1);
        EXPECT_NEAR(w.to, c.expected.to, 1);
    }
}

TEST(TrendWindow, ZoomKeepsTheTimeUnderTheMouse)
{
    const TimeWindow day{10 * 24 * kHour, 11 * 24 * kHour};
    const double at = day.from + 6 * kHour; // a quarter in
    struct Case {
        const char* what;
        TimeWindow window;
        double factor;
        double at;
        TimeWindow expected;
    } cases[] = {
        {"in: the quarter stays a quarter", day, 0.5, at, {at - 3 * kHour, at + 9 * kHour}},
        {"out: the same", day, 2, at, {at - 12 * kHour, at + 36 * kHour}},
        {"in past a minute: a minute, still around the mouse",
         {at - 4 * kMinute, at + 12 * kMinute},
         0.01,
         at,
         {at - 0.25 * kMinute, at + 0.75 * kMinute}},
        {"out past the range: the range", day, 100, at, kMonth},
        {"out at an edge: moved inside",
         {kMonth.from, kMonth.from + kHour},
         4,
         kMonth.from + 0.5 * kHour,
         {kMonth.from, kMonth.from + 4 * kHour}},
        {"a mouse outside the window counts at its edge", day, 0.5, day.to + kHour, {day.to - 12 * kHour, day.to}},
        {"no factor: unchanged", day, 0, at, day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimeWindow w = zoomAround(c.window, c.factor, c.at, kMonth, kMinute);
        EXPECT_NEAR(w.from, c.expected.from, 1);
        EXPECT_NEAR(w.to, c.expected.to, 1);
    }

    // 42 notches in and out again: the time under the mouse never moves.
    TimeWindow w = kMonth;
    const double mouse = kMonth.to - 2 * kHour;
    const double share = (mouse - w.from) / w.span();
    for (int step = 0; step < 84; ++step) {
        w = zoomAround(w, step < 42 ? 0.8 : 1.25, mouse, kMonth, kMinute);
        if (w.span() < kMonth.span() * 0.99) {
            EXPECT_NEAR((mouse - w.from) / w.span(), share, 1e-9) << "step " << step;
        }
    }
}

TEST(TrendWindow, TheReportUnderTheMouseIsOneDrawnNearIt)
{
    // 1,000 px for 1,000 s, 100 px for the values 0..100 (upwards).
    const AxisMap time{0, 1000e3, 0, 1000};
    const AxisMap value{0, 100, 100, 0};
    Series s;
    s.t = {100e3, 104e3, 500e3, 505e3, 900e3};
    s.v = {50, 10, kNaN, 70, 20};
    struct Case {
        const char* what;
        QPointF cursor;
        int expected;
    } cases[] = {
        {"on a point", {100, 50}, 0},
        {"8 px from it", {100, 42}, 0},
        {"the nearer of two close in time", {104, 88}, 1},
        {"12 px above the line: nothing", {100, 38}, -1},
        {"between reports far apart: nothing", {300, 50}, -1},
        {"near a gap: nothing drawn there", {500, 50}, -1},
        {"past the gap the next report", {503, 31}, 3},
        {"at the last report", {905, 80}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pointNear(s, time, value, c.cursor, 10), c.expected);
    }
    EXPECT_EQ(pointNear(Series{}, time, value, {100, 50}, 10), -1);
}

} // namespace
