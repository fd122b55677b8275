#include "inventory/InventoryRules.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/NumberText.h"
#include "inventory/LocalDays.h"

namespace varnel::inventory {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// A low-level date further out than this (a mean of a few grams) is no date.
constexpr double kFarthestDays = 36500;

// The consumption of the days with data in [first, last].
std::vector<double> consumptions(const Days& days, qint64 first, qint64 last)
{
    std::vector<double> out;
    for (auto it = days.lower_bound(first); it != days.end() && it->first <= last; ++it)
        out.push_back(it->second.consumption());
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool abnormal(const Days& days, qint64 day, double consumption, double threshold)
{
    const std::vector<double> before = consumptions(days, day - InventoryRules::kMedianDays, day - 1);
    if (static_cast<int>(before.size()) < InventoryRules::kLeastMedianDays)
        return false;
    return consumption > InventoryRules::kAbnormalFactor * median(before) && consumption > threshold;
}

} // namespace

Inventory InventoryRules::of(const Days& days, const TankLimits& tank, const Period& period)
{
    Inventory out;
    for (auto it = days.lower_bound(period.fromDay); it != days.end() && it->first <= period.toDay; ++it) {
        const DayFigures& f = it->second;
        DayLine line;
        line.date = LocalDays::date(it->first);
        line.opening = f.opening.value_or(0);
        line.closing = f.closing.value_or(0);
        line.refills = f.refills;
        line.refilled = f.refilled;
        line.consumption = f.consumption();
        line.abnormal = abnormal(days, it->first, line.consumption, tank.refillThreshold);
        out.consumed += line.consumption;
        out.refilled += line.refilled;
        out.refills += line.refills;
        out.abnormalDays += line.abnormal ? 1 : 0;
        out.days.append(line);
    }

    LocalDays local;
    const qint64 today = local.dayOf(period.now);
    const qint64 lastComplete = std::min(period.toDay, today - 1);
    const std::vector<double> recent = consumptions(days, lastComplete - kMeanDays + 1, lastComplete);
    if (static_cast<int>(recent.size()) >= kLeastMeanDays) {
        double sum = 0;
        for (double c : recent)
            sum += c;
        out.dailyMean = sum / static_cast<double>(recent.size());
    }
    if (!out.dailyMean || *out.dailyMean <= 0)
        return out;
    const double mean = *out.dailyMean;
    if (tank.current)
        out.daysToEmpty = roundTo(*tank.current / mean, 1);
    if (tank.current && tank.lowWeight) {
        if (*tank.current <= *tank.lowWeight) {
            out.lowLevelDate = LocalDays::date(today);
        } else if (const double left = (*tank.current - *tank.lowWeight) / mean; left <= kFarthestDays) {
            const qint64 seconds = std::llround(left * kSecondsPerDay);
            out.lowLevelDate = QDateTime::fromSecsSinceEpoch(period.now + seconds).date();
        }
    }
    return out;
}

} // namespace varnel::inventory
