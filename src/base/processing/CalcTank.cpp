#include "processing/CalcTank.h"

#include <QStringList>
#include <exception>

#include "common/NoReading.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "processing/MediumTable.h"
#include "processing/ValueRead.h"

namespace varnel {

namespace {

QString oneDecimal(double v)
{
    return QString::asprintf("%.1f", v);
}
} // namespace

CalcTank::CalcTank(const QString& productId, const QVariant& v_time, const QVariant& vessel_type,
                   const QVariant& vessel_diameter, const QVariant& nominal_volume, const QVariant& media,
                   const QVariant& user_density, const QVariant& liquid_alarm, const QVariant& percent,
                   ErrorLog* errlog)
    : m_productId(productId), m_time(v_time), m_vesselType(vessel_type), m_vesselDiameter(vessel_diameter),
      m_nominalVolume(nominal_volume), m_media(media), m_userDensity(user_density), m_liquidAlarm(liquid_alarm),
      m_percent(percent), m_errlog(errlog)
{
}

std::optional<double> CalcTank::getMediumDensity() const
{
    try {
        const qint64 code = value::toWhole(m_media, "media");
        if (code < 0)
            throw VarnelError(QStringLiteral("no density for medium code %1").arg(code));
        if (code >= FIRST_USER_DENSITY_MEDIUM) {
            if (value::isAbsent(m_userDensity))
                return std::nullopt;
            return value::toNumber(m_userDensity, "user_density");
        }
        return MEDIA_DENSITY.value(static_cast<int>(code));
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("%1 medium density: %2").arg(m_productId, QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

Record CalcTank::getWeightByPercent() const
{
    double weight = kNoReading;
    double remaining = kNoReading;
    const bool computed = VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("%1 weight").arg(m_productId), [&] {
        const std::optional<double> density = getMediumDensity();
        if (density && *density != 0.0) {
            const double volume = value::toNumber(m_nominalVolume, "nominal_volume");
            const double percent = value::toNumber(m_percent, "percent");
            const double full = (volume * *density) * 0.9;
            weight = ((volume * *density) * percent) / 100.0;
            remaining = full - weight;
        }
    });
    if (!computed)
        weight = remaining = kNoReading;
    Record result;
    result.insert(QStringLiteral("quality"), oneDecimal(weight));
    result.insert(QStringLiteral("maxneedkg"), oneDecimal(remaining));
    return result;
}

int CalcTank::getPercentStatus() const
{
    if (value::isNull(m_liquidAlarm))
        return 0;
    const QString pair = value::text(m_liquidAlarm);
    if (!pair.contains(QLatin1Char(',')))
        return 0;
    const QStringList parts = pair.split(QLatin1Char(','));
    if (parts.size() != 2)
        return 0;
    try {
        const qint64 low = value::toWhole(parts[0], "liquid_alarm low");
        const qint64 high = value::toWhole(parts[1], "liquid_alarm high");
        if (low >= high)
            return 0;
        const double p = value::toNumber(m_percent, "percent");
        if (p <= static_cast<double>(low) && low != 0)
            return 1;
        if (p >= static_cast<double>(high))
            return 2;
        return 0;
    } catch (const VarnelError& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("%1 liquid_alarm: %2").arg(m_productId, e.message()));
        throw;
    }
}

} // namespace varnel
