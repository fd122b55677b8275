#pragma once
// Weights of a tank at local times, for the inventory tests: day 0 is a fixed
// local date, times are "HH:mm" on day 0 + n.
#include <QDateTime>
#include <QString>

#include "inventory/LocalDays.h"

namespace varnel::test {

struct Reading {
    qint64 time; // Unix seconds
    double weight;
};

inline const QDate kInventoryDay0(2026, 3, 2);

inline qint64 localSeconds(int day, const char* hhmm)
{
    return QDateTime(kInventoryDay0.addDays(day), QTime::fromString(QLatin1String(hhmm), QStringLiteral("HH:mm")))
        .toSecsSinceEpoch();
}

inline Reading at(int day, const char* hhmm, double weight)
{
    return {localSeconds(day, hhmm), weight};
}

// The inventory's number of day 0 + n.
inline qint64 dayNumber(int day)
{
    return inventory::LocalDays::dayOf(kInventoryDay0.addDays(day));
}

} // namespace varnel::test
