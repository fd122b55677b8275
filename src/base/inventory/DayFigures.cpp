#include "inventory/DayFigures.h"

namespace varnel::inventory {

void DayFigures::add(const DayFigures& later)
{
    if (!opening)
        opening = later.opening;
    if (later.closing)
        closing = later.closing;
    fall += later.fall;
    refillRise += later.refillRise;
    refills += later.refills;
    refilled += later.refilled;
}

void addDays(Days& days, const Days& later)
{
    for (const auto& [day, figures] : later)
        days[day].add(figures);
}

} // namespace varnel::inventory
