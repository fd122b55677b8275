#pragma once
// Weight of the medium in a tank and the quantity still to fill up to 90 %,
// from the nominal volume, the medium density and the level percentage; and
// the level alarm status from the instrument's low/high pair.
// Values arrive as stored (number, text or null); construction only keeps them.
#include <QString>
#include <QVariant>
#include <optional>

#include "common/Record.h"

namespace varnel {

class ErrorLog;

class CalcTank {
public:
    CalcTank(const QString& productId, const QVariant& v_time, const QVariant& vessel_type,
             const QVariant& vessel_diameter, const QVariant& nominal_volume, const QVariant& media,
             const QVariant& user_density, const QVariant& liquid_alarm, const QVariant& percent, ErrorLog* errlog);

    // The density for the medium code, or nothing (failure logged for a code
    // that has none).
    std::optional<double> getMediumDensity() const;
    // {quality, maxneedkg} as "%.1f" texts; "-32768.0" for both when no weight
    // can be computed. Never throws.
    Record getWeightByPercent() const;
    // 0, 1 (low) or 2 (high). Throws VarnelError (after logging it) when the
    // pair's parts are not whole numbers.
    int getPercentStatus() const;

private:
    QString m_productId;
    QVariant m_time;
    QVariant m_vesselType;
    QVariant m_vesselDiameter;
    QVariant m_nominalVolume;
    QVariant m_media;
    QVariant m_userDensity;
    QVariant m_liquidAlarm;
    QVariant m_percent;
    ErrorLog* m_errlog;
};

} // namespace varnel
