#include "processing/dataParseUtil.h"

#include <QStringList>
#include <exception>

#include "common/LogText.h"
#include "common/NoReading.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "processing/StatusCodes.h"
#include "processing/ValueRead.h"

namespace varnel {

namespace {

ErrorLog* logOf(ErrorLog* errlog)
{
    return errlog ? errlog : ErrorLog::instance();
}

bool readsAsMissing(const QVariant& v)
{
    if (value::isNull(v))
        return false;
    try {
        return value::toNumber(v, "reading") == kNoReading;
    } catch (const VarnelError&) {
        return false;
    }
}

// Judges v against a stored "low,high" pair (alarm thresholds inclusive):
// 1 at or below low, else 2 at or above high, else `otherwise`. A pair
// without exactly two comma-separated parts is no pair; throws VarnelError
// when a part is not a number.
int alarmPairStatus(double v, const QVariant& stored, const char* column, bool lowMustBePositive, int otherwise)
{
    if (value::isNull(stored))
        return otherwise;
    const QString t = value::text(stored);
    if (!t.contains(QLatin1Char(',')))
        return otherwise;
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() != 2)
        return otherwise;
    const double low = value::toNumber(parts[0], (QByteArray(column) + " low").constData());
    const double high = value::toNumber(parts[1], (QByteArray(column) + " high").constData());
    if (v <= low && (!lowMustBePositive || low > 0))
        return status::LOW_ALARM;
    if (v >= high)
        return status::HIGH_ALARM;
    return otherwise;
}
} // namespace

int dataParseUtil::getPressuerStatusByVal(const QVariant& val, const QVariant& pressure_stand_full,
                                          const QVariant& pressure_alarm, bool is_continue, const QVariant& psensorType,
                                          ErrorLog* errlog)
{
    QVariant fullScale = pressure_stand_full;
    if (!value::isNull(psensorType)) {
        qint64 type = 0;
        if (!value::tryWhole(psensorType, &type)) {
            const QString msg = QStringLiteral("pressure sensor type is not a whole number: '%1'")
                                    .arg(escapeControls(psensorType.toString()));
            VARNEL_ERRLOG(logOf(errlog), msg);
            throw VarnelError(msg);
        }
        if (type == 0)
            fullScale = 1.7;
        else if (type == 1)
            fullScale = 35.0;
        else if (type == 2)
            fullScale = 3.5;
    }

    if (value::isNull(val) || value::text(val).trimmed() == QLatin1String("NULL") || readsAsMissing(val))
        return status::PRESSURE_NO_READING;

    const int base = is_continue ? status::NORMAL_CONTINUOUS : status::NORMAL;
    if (value::isAbsent(fullScale))
        return base;

    try {
        const double v = value::toNumber(val, "pressure");
        const double full = value::toNumber(fullScale, "pressure_stand_full");
        if (v < -0.2)
            return status::PRESSURE_BELOW_MIN;
        if (v > 2.0 * full)
            return status::PRESSURE_NO_READING;
        if (v > full + 2.0)
            return status::PRESSURE_ABOVE_MAX;
        // A low threshold of 0 or less never raises the low pressure alarm.
        return alarmPairStatus(v, pressure_alarm, "pressure_alarm", true, base);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(logOf(errlog), QString::fromUtf8(e.what()));
    }
    return base;
}

int dataParseUtil::getTemperatureStatusByval(const QVariant& val, const QVariant& temperature_alarm, bool is_continue,
                                             ErrorLog* errlog)
{
    const int base = is_continue ? status::NORMAL_CONTINUOUS : status::NORMAL;
    try {
        const double v = value::toNumber(val, "temperature");
        if (v > 100.0)
            return status::TEMPERATURE_ABOVE_MAX;
        if (v < -205.0)
            return status::TEMPERATURE_BELOW_MIN;
        return alarmPairStatus(v, temperature_alarm, "temperature_alarm", false, base);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(logOf(errlog), QString::fromUtf8(e.what()));
    }
    return base;
}

int dataParseUtil::getDiffLiquidStatus(const QVariant& diff_val, const QVariant& stand_full, ErrorLog* errlog)
{
    try {
        const double v = value::toNumber(diff_val, "differential pressure");
        if (v == kNoReading)
            return status::DIFF_NO_READING;
        if (v < -1.0)
            return status::DIFF_BELOW_MIN;
        if (value::isAbsent(stand_full))
            return status::NORMAL;
        if (v > 2.0 * value::toNumber(stand_full, "diffpressure_stand"))
            return status::DIFF_ABOVE_MAX;
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(logOf(errlog), QString::fromUtf8(e.what()));
    }
    return status::NORMAL;
}

int dataParseUtil::getCapacitanceLiquidStatus(const QVariant& capacitanceVal, const QVariant& capacitance_stand,
                                              ErrorLog* errlog)
{
    try {
        const double v = value::toNumber(capacitanceVal, "capacitance");
        if (v == kNoReading)
            return status::CAPACITANCE_NO_READING;
        if (value::isAbsent(capacitance_stand))
            return status::NORMAL;
        const QStringList parts = value::text(capacitance_stand).split(QLatin1Char(','));
        if (parts.size() != 3)
            throw VarnelError(QStringLiteral("capacitance_stand needs three numbers: '%1'")
                                  .arg(escapeControls(value::text(capacitance_stand))));
        const double low = value::toNumber(parts[0], "capacitance_stand");
        value::toNumber(parts[1], "capacitance_stand");
        const double high = value::toNumber(parts[2], "capacitance_stand");
        if (v < low - 10.0)
            return status::CAPACITANCE_LOW;
        if (v > high + 10.0)
            return status::CAPACITANCE_HIGH;
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(logOf(errlog), QString::fromUtf8(e.what()));
    }
    return status::NORMAL;
}

int dataParseUtil::getDryReedPipeLiquidStatus(const QVariant& l_sensor_val, const QVariant&, ErrorLog* errlog)
{
    try {
        if (value::toNumber(l_sensor_val, "reed pipe reading") < 0)
            return status::LEVEL_UNUSABLE;
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(logOf(errlog), QString::fromUtf8(e.what()));
    }
    return status::NORMAL;
}

} // namespace varnel
