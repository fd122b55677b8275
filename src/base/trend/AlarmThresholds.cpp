#include "trend/AlarmThresholds.h"

#include <QStringList>

#include "common/VarnelError.h"
#include "processing/ValueRead.h"

namespace varnel::trend {

namespace {

// Exactly two comma-separated parts, or nothing.
bool splitPair(const QVariant& stored, QString* low, QString* high)
{
    if (value::isNull(stored))
        return false;
    const QStringList parts = value::text(stored).split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    *low = parts[0];
    *high = parts[1];
    return true;
}

// Either side that is not a number makes the classifier fail, so no alarm comes of the pair.
Thresholds numberPair(const QVariant& stored, bool lowMustBePositive)
{
    QString low, high;
    if (!splitPair(stored, &low, &high))
        return {};
    try {
        const double l = value::toNumber(low, "low");
        const double h = value::toNumber(high, "high");
        Thresholds t;
        if (!lowMustBePositive || l > 0)
            t.low = l;
        t.high = h;
        return t;
    } catch (const VarnelError&) {
        return {};
    }
}

} // namespace

Thresholds levelThresholds(const QVariant& liquidAlarm)
{
    QString low, high;
    if (!splitPair(liquidAlarm, &low, &high))
        return {};
    try {
        const qint64 l = value::toWhole(low, "low");
        const qint64 h = value::toWhole(high, "high");
        if (l >= h)
            return {};
        Thresholds t;
        if (l != 0)
            t.low = static_cast<double>(l);
        t.high = static_cast<double>(h);
        return t;
    } catch (const VarnelError&) {
        return {};
    }
}

Thresholds pressureThresholds(const QVariant& pressureAlarm)
{
    return numberPair(pressureAlarm, true);
}

Thresholds temperatureThresholds(const QVariant& temperatureAlarm)
{
    return numberPair(temperatureAlarm, false);
}

} // namespace varnel::trend
