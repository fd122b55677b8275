#include "inventory/TankLimits.h"

#include <QStringList>
#include <algorithm>

#include "common/NoReading.h"
#include "display/DisplayFormat.h"
#include "processing/CalcTank.h"
#include "processing/ValueRead.h"

namespace varnel::inventory {

namespace {

QVariant field(const Record& r, const char* key)
{
    return r.value(QLatin1String(key));
}

// The calculator's {quality, maxneedkg} for the tank at `percent`; nothing
// where the tank's data give no weight. Quiet: a page or an export must not
// log a tank's missing data again each time.
std::optional<Record> weighed(const Record& r, double percent)
{
    const CalcTank tank(field(r, "product_id").toString(), QVariant(), field(r, "vessel_type"),
                        field(r, "vessel_diameter"), field(r, "nominal_volume"), field(r, "media"),
                        field(r, "user_density"), field(r, "liquid_alarm"), percent, nullptr);
    Record weight = tank.getWeightByPercent();
    if (weight.value(QStringLiteral("quality")).toDouble() == kNoReading)
        return std::nullopt;
    return weight;
}

// The low threshold of a "low,high" pair as the level alarm reads it.
std::optional<qint64> lowThreshold(const QVariant& pair)
{
    const QStringList parts = value::text(pair).split(QLatin1Char(','));
    qint64 low = 0;
    qint64 high = 0;
    if (value::isAbsent(pair) || parts.size() != 2 || !value::tryWhole(parts[0], &low) ||
        !value::tryWhole(parts[1], &high) || low >= high || low == 0)
        return std::nullopt;
    return low;
}

} // namespace

TankLimits TankLimits::of(const Record& r)
{
    TankLimits limits;
    if (const std::optional<Record> empty = weighed(r, 0)) {
        const double full = empty->value(QStringLiteral("maxneedkg")).toDouble();
        limits.refillThreshold = std::max(kLeastRefill, kRefillShare * full);
    }
    const QVariant quality = field(r, "quality");
    bool number = false;
    const double now = quality.toDouble(&number);
    if (number && !display::qualityBlank(quality, field(r, "percent_status"))) {
        limits.current = now;
        bool known = false;
        const double fillable = field(r, "maxneedkg").toDouble(&known);
        if (known && !value::isNull(field(r, "maxneedkg")))
            limits.fillable = std::max(0.0, fillable);
    }
    if (const std::optional<qint64> low = lowThreshold(field(r, "liquid_alarm"))) {
        if (const std::optional<Record> atLow = weighed(r, static_cast<double>(*low)))
            limits.lowWeight = atLow->value(QStringLiteral("quality")).toDouble();
    }
    return limits;
}

} // namespace varnel::inventory
