#pragma once
// What one local day of a tank's history adds up to, as the refill tracker
// finds it and the station keeps it (inventory_day). Consumption is what
// fell over the day with the rises of refills taken out, so a refill across
// midnight takes its rise out of each day it rose on.
#include <QtGlobal>
#include <algorithm>
#include <map>
#include <optional>

namespace varnel::inventory {

struct DayFigures {
    std::optional<double> opening; // first valid weight of the day, kg
    std::optional<double> closing; // last one
    // Weight lost over the day's steps (negative where it rose); a step from
    // the last weight of the day before counts, one across a day without
    // reports does not (what was used meanwhile is unknown).
    double fall = 0;
    double refillRise = 0; // the rise of those steps that belong to refills
    int refills = 0;       // refills that ended this day
    double refilled = 0;   // their amounts, kg

    double consumption() const { return std::max(0.0, fall + refillRise); }
    // Takes in `later`, the changes found after these: sums add up, the
    // opening stays, a later closing replaces this one.
    void add(const DayFigures& later);
};

// By local day (LocalDays).
using Days = std::map<qint64, DayFigures>;

// Adds every day of `later` into `days`.
void addDays(Days& days, const Days& later);

} // namespace varnel::inventory
