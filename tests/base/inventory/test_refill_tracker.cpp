// The daily figures of small synthetic series, each worked out by hand:
// steady use, refills in one report and over several (with dips), noise on a
// tank at rest, a refill across midnight, missing reports, faults, a clock
// stepped back. And the same figures when the series is fed in pieces and
// carried over, as the station keeps them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <vector>

#include "common/NoReading.h"
#include "common/VarnelError.h"
#include "inventory/RefillTracker.h"
#include "support/InventorySeries.h"

using namespace varnel::inventory;
using varnel::kNoReading;
using varnel::test::at;
using varnel::test::dayNumber;
using varnel::test::Reading;

namespace {

struct Expected {
    int day;
    double opening;
    double closing;
    double consumption;
    int refills;
    double refilled;
};

struct Case {
    const char* what;
    double threshold;
    std::vector<Reading> series;
    std::vector<Expected> days;
};

Days figuresOf(const Case& c)
{
    RefillTracker t(c.threshold);
    for (const Reading& r : c.series)
        t.feed(r.time, r.weight);
    Days days = t.takeChanges();
    t.settle(days);
    return days;
}

void expectDays(const Days& days, const std::vector<Expected>& expected)
{
    ASSERT_EQ(days.size(), expected.size());
    auto it = days.begin();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.day);
        EXPECT_EQ(it->first, dayNumber(e.day));
        const DayFigures& f = it->second;
        EXPECT_DOUBLE_EQ(f.opening.value_or(-1), e.opening);
        EXPECT_DOUBLE_EQ(f.closing.value_or(-1), e.closing);
        EXPECT_NEAR(f.consumption(), e.consumption, 1e-9);
        EXPECT_EQ(f.refills, e.refills);
        EXPECT_NEAR(f.refilled, e.refilled, 1e-9);
        ++it;
    }
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"steady use; a day's first report is compared with the day before's last",
         50,
         {at(0, "08:00", 1000), at(0, "12:00", 980), at(0, "20:00", 950), at(1, "08:00", 930), at(1, "20:00", 900)},
         {{0, 1000, 950, 50, 0, 0}, {1, 930, 900, 50, 0, 0}}},
        {"a refill in one report: its amount is added back",
         50,
         {at(0, "08:00", 1000), at(0, "10:00", 900), at(0, "11:00", 2900), at(0, "18:00", 2850)},
         {{0, 1000, 2850, 150, 1, 2000}}},
        {"a refill over several reports with a dip below T/10 inside: one refill",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", 990), at(0, "09:10", 1300), at(0, "09:15", 1297), at(0, "09:20", 1600),
          at(0, "09:25", 1900), at(0, "12:00", 1880), at(0, "18:00", 1850)},
         {{0, 1000, 1850, 60, 1, 910}}},
        {"a dip of T/10 below the highest weight ends the run: two refills",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", 1300), at(0, "09:10", 1295), at(0, "09:20", 1600), at(0, "18:00", 1550)},
         {{0, 1000, 1550, 55, 2, 605}}},
        {"a rise of less than T is no refill, whatever its steps",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", 1020), at(0, "10:00", 1049), at(0, "18:00", 1000)},
         {{0, 1000, 1000, 0, 0, 0}}},
        {"noise on a tank at rest: no refill, never below 0",
         50,
         {at(0, "01:00", 1000), at(0, "05:00", 1003), at(0, "09:00", 998), at(0, "13:00", 1002), at(0, "17:00", 997),
          at(0, "21:00", 1001), at(0, "23:00", 999), at(1, "03:00", 1002), at(1, "09:00", 998), at(1, "21:00", 1000)},
         {{0, 1000, 999, 1, 0, 0}, {1, 1002, 1000, 0, 0, 0}}},
        {"noise of a large tank (T 405): steps of one gauge unit, no refill",
         405,
         {at(0, "01:00", 9000), at(0, "02:00", 9022.5), at(0, "03:00", 9000), at(0, "04:00", 9022.5),
          at(0, "05:00", 9045), at(0, "06:00", 9022.5), at(0, "23:00", 8977.5)},
         {{0, 9000, 8977.5, 22.5, 0, 0}}},
        {"a refill across midnight: it counts for the day it ends, its rise is taken out of both days",
         50,
         {at(0, "08:00", 1100), at(0, "23:45", 1000), at(0, "23:50", 1500), at(0, "23:55", 2000), at(1, "00:05", 2500),
          at(1, "00:10", 3000), at(1, "06:00", 2990), at(1, "20:00", 2900)},
         {{0, 1100, 2000, 100, 0, 0}, {1, 2500, 2900, 100, 1, 2000}}},
        {"a day without reports: what was used meanwhile is not put on the next day",
         50,
         {at(0, "08:00", 1000), at(0, "20:00", 950), at(2, "08:00", 900), at(2, "20:00", 850)},
         {{0, 1000, 950, 50, 0, 0}, {2, 900, 850, 50, 0, 0}}},
        {"a refill while no report came: it counts, the next day's use stays its own",
         50,
         {at(0, "08:00", 600), at(0, "20:00", 500), at(2, "08:00", 2500), at(2, "20:00", 2450)},
         {{0, 600, 500, 100, 0, 0}, {2, 2500, 2450, 50, 1, 2000}}},
        {"a level fault in the middle: its reports carry no weight and are passed over",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", kNoReading), at(0, "10:00", -1), at(0, "11:00", 980),
          at(0, "12:00", 960)},
         {{0, 1000, 960, 40, 0, 0}}},
        {"a fault during a refill does not split it",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", 1500), at(0, "09:10", kNoReading), at(0, "09:20", 2000),
          at(0, "12:00", 1990)},
         {{0, 1000, 1990, 10, 1, 1000}}},
        {"a clock stepped back across midnight: the report counts for the later day",
         50,
         {at(0, "22:00", 1000), at(1, "00:10", 990), at(0, "23:55", 980), at(1, "01:00", 970)},
         {{0, 1000, 1000, 0, 0, 0}, {1, 990, 970, 30, 0, 0}}},
        {"a refill still rising when the reports end counts",
         50,
         {at(0, "08:00", 1000), at(0, "09:00", 1400), at(0, "09:10", 1800)},
         {{0, 1000, 1800, 0, 1, 800}}},
        {"nothing but faults: no days", 50, {at(0, "08:00", kNoReading), at(1, "08:00", kNoReading)}, {}},
    };
    return all;
}

TEST(RefillTracker, DailyFiguresOfSeries)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        expectDays(figuresOf(c), c.days);
    }
}

// Settling counts a run still rising without ending it: the next weights
// extend it, and it is counted once, with its whole amount.
TEST(RefillTracker, SettlingLeavesTheRunOpen)
{
    RefillTracker t(50);
    for (const Reading& r : {at(0, "08:00", 1000), at(0, "09:00", 1400)})
        t.feed(r.time, r.weight);
    Days days = t.takeChanges();
    Days settled = days;
    t.settle(settled);
    EXPECT_EQ(days.begin()->second.refills, 0);
    EXPECT_EQ(settled.begin()->second.refills, 1);
    EXPECT_DOUBLE_EQ(settled.begin()->second.refilled, 400);
    for (const Reading& r : {at(0, "09:10", 1800), at(0, "10:00", 1700)})
        t.feed(r.time, r.weight);
    addDays(days, t.takeChanges());
    EXPECT_EQ(days.begin()->second.refills, 1);
    EXPECT_DOUBLE_EQ(days.begin()->second.refilled, 800);
}

// Fed in pieces, each piece's changes added up and the tracker carried over as
// text between them (as the station's background pass and the reports after
// it do), every series gives the same days as fed at once.
TEST(RefillTracker, PiecesCarriedOverGiveTheSameDays)
{
    for (const Case& c : cases()) {
        for (size_t piece = 1; piece <= 3; ++piece) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece);
            Days days;
            QString carry = RefillTracker(c.threshold).carry();
            for (size_t i = 0; i < c.series.size(); i += piece) {
                RefillTracker t = RefillTracker::resume(c.threshold, carry);
                for (size_t j = i; j < std::min(c.series.size(), i + piece); ++j)
                    t.feed(c.series[j].time, c.series[j].weight);
                addDays(days, t.takeChanges());
                carry = t.carry();
            }
            RefillTracker::resume(c.threshold, carry).settle(days);
            expectDays(days, c.days);
        }
    }
}

TEST(RefillTracker, RefusesACarryItDidNotWrite)
{
    for (const char* carry :
         {"", "[1,2]", "{\"w\":\"x\",\"d\":1}", "{\"run\":{\"b\":1,\"p\":2,\"pd\":3,\"r\":[[1]]}}"}) {
        SCOPED_TRACE(carry);
        EXPECT_THROW(RefillTracker::resume(50, QString::fromLatin1(carry)), varnel::VarnelError);
    }
}

} // namespace
