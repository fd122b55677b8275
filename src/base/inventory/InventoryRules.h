#pragma once
// The inventory of one tank over a range of local days, from its daily
// figures (RefillTracker, settled) and its limits (TankLimits):
//
// - consumption of a day: what fell with the rises of refills taken out,
//   never below 0 (DayFigures::consumption);
// - daily mean: the mean consumption of the days with data among the last
//   7 complete days up to the range's end (at least 3 of them, else none);
// - days to empty: the weight now / the daily mean, one decimal (none
//   without a mean or with a mean of 0);
// - low-level date: the local date on which the weight, falling by the daily
//   mean, reaches the weight at the low level threshold; today when it is
//   already there; none without a threshold or a mean;
// - abnormal day: consumption above 3 x the median of the days with data
//   among the 14 days before it (at least 7 of them), and above the refill
//   threshold T: smaller changes are the gauge's noise, which a tank at rest
//   (a median of 0) would otherwise show as a leak every other day.
#include <QDate>
#include <QVector>
#include <optional>

#include "inventory/DayFigures.h"
#include "inventory/TankLimits.h"

namespace varnel::inventory {

// The range, both days included, and the present.
struct Period {
    qint64 fromDay = 0;
    qint64 toDay = 0;
    qint64 now = 0; // Unix seconds; its local day is today, the first not complete
};

struct DayLine {
    QDate date;
    double opening = 0;
    double closing = 0;
    int refills = 0;
    double refilled = 0;
    double consumption = 0;
    bool abnormal = false;
};

struct Inventory {
    double consumed = 0; // over the range
    double refilled = 0;
    int refills = 0;
    std::optional<double> dailyMean;
    std::optional<double> daysToEmpty; // one decimal
    std::optional<QDate> lowLevelDate;
    int abnormalDays = 0;
    QVector<DayLine> days; // the range's days with data, oldest first

    // Marked on screen: an abnormal day, or fewer than 3 days to empty.
    bool needsAttention() const { return abnormalDays > 0 || (daysToEmpty && *daysToEmpty < 3); }
};

class InventoryRules {
public:
    static constexpr int kMeanDays = 7;
    static constexpr int kLeastMeanDays = 3;
    static constexpr int kMedianDays = 14;
    static constexpr int kLeastMedianDays = 7;
    static constexpr double kAbnormalFactor = 3;

    // The first day whose figures the rules read for `period`.
    static qint64 firstDayRead(const Period& period) { return period.fromDay - kMedianDays; }

    // `days` must hold the figures from firstDayRead() to the range's end.
    static Inventory of(const Days& days, const TankLimits& tank, const Period& period);
};

} // namespace varnel::inventory
