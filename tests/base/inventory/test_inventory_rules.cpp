// The inventory of one tank from its daily figures: the range's totals, the
// daily mean, days to empty and the low-level date, abnormal days; and what
// the rules take from a tank's realtime row. Tables of cases.
#include <gtest/gtest.h>

#include <QDateTime>
#include <map>

#include "inventory/InventoryRules.h"
#include "inventory/InventoryTexts.h"
#include "support/InventorySeries.h"

using namespace varnel::inventory;
using varnel::Record;
using varnel::test::dayNumber;
using varnel::test::kInventoryDay0;
using varnel::test::localSeconds;

namespace {

constexpr int kToday = 20;

// Days that used `kg` each, by day 0 + n.
Days used(const std::map<int, double>& kg)
{
    Days days;
    for (const auto& [day, consumption] : kg) {
        DayFigures f;
        f.opening = 5000;
        f.closing = 5000 - consumption;
        f.fall = consumption;
        days[dayNumber(day)] = f;
    }
    return days;
}

std::map<int, double> each(int from, int to, double kg)
{
    std::map<int, double> out;
    for (int d = from; d <= to; ++d)
        out[d] = kg;
    return out;
}

std::map<int, double> operator+(std::map<int, double> a, const std::map<int, double>& b)
{
    for (const auto& [day, kg] : b)
        a[day] = kg;
    return a;
}

Period range(int from, int to)
{
    return {dayNumber(from), dayNumber(to), localSeconds(kToday, "12:00")};
}

TankLimits tank(std::optional<double> current, std::optional<double> low, double threshold = 50)
{
    TankLimits t;
    t.refillThreshold = threshold;
    t.current = current;
    t.lowWeight = low;
    return t;
}

QDate day(int n)
{
    return kInventoryDay0.addDays(n);
}

TEST(InventoryRules, DailyMeanDaysToEmptyAndLowLevelDate)
{
    struct Case {
        const char* what;
        std::map<int, double> days;
        Period period;
        TankLimits tank;
        std::optional<double> mean;
        std::optional<double> daysToEmpty;
        std::optional<QDate> lowLevel;
    } cases[] = {
        {"seven complete days of 100 kg", each(13, 19, 100), range(14, kToday), tank(1000, 400), 100, 10.0,
         day(kToday + 6)},
        {"today is not complete: left out of the mean", each(13, 19, 100) + each(kToday, kToday, 900),
         range(14, kToday), tank(1000, 400), 100, 10.0, day(kToday + 6)},
        {"only the days with data count, three of them are enough",
         {{17, 90}, {18, 100}, {19, 110}},
         range(14, kToday),
         tank(1000, 400),
         100,
         10.0,
         day(kToday + 6)},
        {"two days of data: no mean", {{18, 100}, {19, 110}}, range(14, kToday), tank(1000, 400), {}, {}, {}},
        {"days older than the last seven do not count",
         each(0, 12, 500) + each(17, 18, 100),
         range(0, kToday),
         tank(1000, 400),
         {},
         {},
         {}},
        {"a range that ended before today: its own last seven days", each(4, 10, 50) + each(11, 19, 500), range(0, 10),
         tank(1000, 400), 50, 20.0, day(kToday + 12)},
        {"a mean of 0: no days to empty and no date", each(13, 19, 0), range(14, kToday), tank(1000, 400), 0, {}, {}},
        {"already at the low level: today", each(13, 19, 100), range(14, kToday), tank(400, 400), 100, 4.0,
         day(kToday)},
        {"below it: today as well", each(13, 19, 100), range(14, kToday), tank(150, 400), 100, 1.5, day(kToday)},
        {"no low threshold: days to empty only", each(13, 19, 100), range(14, kToday), tank(1000, {}), 100, 10.0, {}},
        {"no weight now: neither", each(13, 19, 100), range(14, kToday), tank({}, 400), 100, {}, {}},
        {"days to empty with one decimal", each(13, 19, 100), range(14, kToday), tank(1237, {}), 100, 12.4, {}},
        {"half a day left: the date is tomorrow (from noon)", each(13, 19, 100), range(14, kToday), tank(460, 400), 100,
         4.6, day(kToday + 1)},
        {"a mean of grams: no date a century out",
         each(13, 19, 0.001),
         range(14, kToday),
         tank(1000, 400),
         0.001,
         1000000.0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Inventory inv = InventoryRules::of(used(c.days), c.tank, c.period);
        ASSERT_EQ(inv.dailyMean.has_value(), c.mean.has_value());
        if (c.mean) {
            EXPECT_NEAR(*inv.dailyMean, *c.mean, 1e-9);
        }
        EXPECT_EQ(inv.daysToEmpty, c.daysToEmpty);
        EXPECT_EQ(inv.lowLevelDate, c.lowLevel);
    }
}

TEST(InventoryRules, AbnormalDays)
{
    const std::map<int, double> steady = each(0, 13, 100);
    struct Case {
        const char* what;
        std::map<int, double> days;
        double threshold;
        bool abnormal;
    } cases[] = {
        {"above three times the median", steady + each(14, 14, 301), 50, true},
        {"three times the median is not above it", steady + each(14, 14, 300), 50, false},
        {"six days with data before it: never", each(8, 13, 100) + each(14, 14, 1000), 50, false},
        {"seven are enough", each(7, 13, 100) + each(14, 14, 1000), 50, true},
        {"days longer ago than 14 do not count", each(-7, -1, 100) + each(14, 14, 1000), 50, false},
        {"median of an even count: the middle two's mean (150)", each(0, 6, 100) + each(7, 13, 200) + each(14, 14, 451),
         50, true},
        {"... and below it", each(0, 6, 100) + each(7, 13, 200) + each(14, 14, 449), 50, false},
        {"a tank at rest: the gauge's noise below T is no leak", each(0, 13, 0) + each(14, 14, 40), 50, false},
        {"a tank at rest: more than T is", each(0, 13, 0) + each(14, 14, 60), 50, true},
        {"a large tank's T", each(0, 13, 0) + each(14, 14, 400), 405, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Inventory inv = InventoryRules::of(used(c.days), tank(5000, {}, c.threshold), range(14, 14));
        ASSERT_EQ(inv.days.size(), 1);
        EXPECT_EQ(inv.days[0].abnormal, c.abnormal);
        EXPECT_EQ(inv.abnormalDays, c.abnormal ? 1 : 0);
        EXPECT_EQ(inv.needsAttention(), c.abnormal);
    }
}

TEST(InventoryRules, RangeTotalsAndDayLines)
{
    Days days = used(each(0, 13, 100));
    days[dayNumber(13)].refills = 1; // before the range: not in it
    days[dayNumber(13)].refilled = 900;
    days[dayNumber(15)].refills = 2;
    days[dayNumber(15)].refilled = 3000;
    days[dayNumber(15)].fall = -2700; // the refills' rise came in with them
    days[dayNumber(15)].refillRise = 3000;
    days[dayNumber(15)].opening = 1000;
    days[dayNumber(15)].closing = 3700;

    const Inventory inv = InventoryRules::of(days, tank(3700, 400), range(14, 16));
    ASSERT_EQ(inv.days.size(), 1); // 14 and 16 have no data
    EXPECT_EQ(inv.days[0].date, day(15));
    EXPECT_DOUBLE_EQ(inv.days[0].opening, 1000);
    EXPECT_DOUBLE_EQ(inv.days[0].closing, 3700);
    EXPECT_EQ(inv.days[0].refills, 2);
    EXPECT_DOUBLE_EQ(inv.days[0].consumption, 300);
    EXPECT_DOUBLE_EQ(inv.consumed, 300);
    EXPECT_DOUBLE_EQ(inv.refilled, 3000);
    EXPECT_EQ(inv.refills, 2);
    ASSERT_TRUE(inv.dailyMean); // the last seven days up to 16 hold 10 to 13 and 15
    EXPECT_DOUBLE_EQ(*inv.dailyMean, 140);
}

TEST(InventoryRules, FewerThanThreeDaysToEmptyNeedAttention)
{
    for (double current : {290.0, 300.0}) {
        SCOPED_TRACE(current);
        const Inventory inv = InventoryRules::of(used(each(13, 19, 100)), tank(current, {}), range(14, kToday));
        EXPECT_EQ(inv.needsAttention(), current < 300);
    }
}

Record realtime(const QVariantMap& columns)
{
    Record r{{"product_id", "2010001"}, {"vessel_type", 0},    {"vessel_diameter", 2400},
             {"nominal_volume", 50000}, {"media", 0},          {"liquid_alarm", "10,90"},
             {"quality", 14062.5},      {"maxneedkg", 6187.5}, {"percent_status", 0}};
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

TEST(TankLimits, FromTheRealtimeRow)
{
    const QVariant null;
    struct Case {
        const char* what;
        Record row;
        double threshold;
        std::optional<double> current;
        std::optional<double> fillable;
        std::optional<double> lowWeight;
    } cases[] = {
        {"50,000 L of LNG: 2 % of 20,250 kg; low level 10 %", realtime({}), 405, 14062.5, 6187.5, 2250},
        {"2,000 L: 2 % is below 50 kg", realtime({{"nominal_volume", 2000}, {"quality", 500}}), 50, 500, 6187.5, 90},
        {"no tank data: 50 kg and no low weight",
         realtime({{"nominal_volume", null}, {"quality", -32768}, {"maxneedkg", -1}}),
         50,
         {},
         {},
         {}},
        {"a user density (H2 at 0.07 kg/L)",
         realtime({{"media", 7}, {"user_density", 0.07}, {"nominal_volume", 100000}}), 126, 14062.5, 6187.5, 700},
        {"a user medium without its density",
         realtime({{"media", 7}, {"user_density", null}}),
         50,
         14062.5,
         6187.5,
         {}},
        {"a low of 0 raises no alarm", realtime({{"liquid_alarm", "0,90"}}), 405, 14062.5, 6187.5, {}},
        {"low above high", realtime({{"liquid_alarm", "90,10"}}), 405, 14062.5, 6187.5, {}},
        {"a low that is not a whole number", realtime({{"liquid_alarm", "10.5,90"}}), 405, 14062.5, 6187.5, {}},
        {"a single value", realtime({{"liquid_alarm", "10"}}), 405, 14062.5, 6187.5, {}},
        {"no pair", realtime({{"liquid_alarm", null}}), 405, 14062.5, 6187.5, {}},
        {"a level fault: no weight now", realtime({{"percent_status", 116}}), 405, {}, {}, 2250},
        {"above 90 %: nothing to fill", realtime({{"quality", 21000}, {"maxneedkg", -750}}), 405, 21000, 0, 2250},
        {"a weight that is not a number", realtime({{"quality", "x"}}), 405, {}, {}, 2250},
        {"no remaining quantity stored", realtime({{"maxneedkg", null}}), 405, 14062.5, {}, 2250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TankLimits t = TankLimits::of(c.row);
        EXPECT_DOUBLE_EQ(t.refillThreshold, c.threshold);
        EXPECT_EQ(t.current, c.current);
        EXPECT_EQ(t.fillable, c.fillable);
        EXPECT_EQ(t.lowWeight, c.lowWeight);
    }
}

} // namespace

namespace {

TEST(InventoryTexts, APendingTankShowsWhatItKnows)
{
    TankInventory tank;
    tank.device = {{"product_id", "2010001"}, {"device_name", "一号罐"}, {"media", 9}};
    tank.limits.current = 1234.5;
    tank.pending = true;
    tank.inventory.days.append(DayLine{}); // figures of a pending tank are never shown
    EXPECT_EQ(InventoryTexts::summary(tank),
              QStringList({"一号罐", "2010001", "LPG", "1.2 t", "-", "-", "-", "-", "-", "-", "-", "-"}));

    InventoryReport report;
    EXPECT_EQ(InventoryTexts::notice(report), QString());
    report.pending = 3;
    report.summed = 0.4299;
    EXPECT_EQ(InventoryTexts::notice(report), QStringLiteral("历史数据整理中 (已整理 42%), 3 台仪表的库存稍后显示"));
}

} // namespace
