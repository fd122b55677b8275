#include "processing/TelemetryEvaluation.h"

#include <cmath>
#include <optional>

#include "common/AlarmBoard.h"
#include "common/NoReading.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "processing/CalcTank.h"
#include "processing/SiteWatch.h"
#include "processing/StatusCodes.h"
#include "processing/ValueRead.h"
#include "processing/dataParseUtil.h"

namespace varnel {

namespace {
constexpr qint64 DEFAULT_INTERVAL_S = 3600;
constexpr qint64 MAX_HEIGHT_ABOVE_DIAMETER_MM = 500;

QVariant field(const Record& r, const char* key)
{
    return r.value(QString::fromLatin1(key));
}

bool present(const Record& row, const char* key)
{
    return !value::isNull(field(row, key));
}

bool isZero(const QVariant& v)
{
    try {
        return value::toNumber(v, "value") == 0.0;
    } catch (const VarnelError&) {
        return false;
    }
}

void setNoWeight(Evaluation& e)
{
    e.quality = kNoReading;
    e.maxNeed = -1;
}

// Level status from the level sensor; the height of a reed-switch sensor.
void judgeLevel(const TelemetryReport& report, const Record& row, const EvaluationInput& in, Evaluation& e)
{
    const int type = report.levelSensorType;
    const QVariant reading = report.levelSensorValue ? QVariant(*report.levelSensorValue) : QVariant(0);
    e.levelStatus = status::NORMAL;
    if (type == 0) {
        e.levelStatus = dataParseUtil::getDiffLiquidStatus(reading, field(row, "diffpressure_stand"), in.errlog);
    } else if (type == 1) {
        e.levelStatus = dataParseUtil::getCapacitanceLiquidStatus(reading, field(row, "capacitance_stand"), in.errlog);
    } else if (type >= 2 && type <= 5) {
        static const double heightFactor[] = {0.0, 0.0, 0.01, 0.2, 0.15, 0.1};
        e.levelStatus = dataParseUtil::getDryReedPipeLiquidStatus(reading, type, in.errlog);
        const double r = reading.toDouble();
        if (e.levelStatus == status::NORMAL && r >= 0)
            e.liquidHeight = static_cast<qint64>(std::trunc(r * heightFactor[type]));
    } else if (in.errlog) {
        in.errlog->infoLog(QStringLiteral(" %1 liquid_sensor_type is wrong.%2......").arg(report.productId).arg(type));
    }
}

// Weight and fillable quantity, when the tank's data are known; the level
// alarm from the percentage then.
void judgeWeight(const TelemetryReport& report, const Record& row, const EvaluationInput& in, Evaluation& e)
{
    const bool vesselData = present(row, "vessel_type") && present(row, "vessel_diameter") &&
                            !isZero(field(row, "vessel_diameter")) && present(row, "nominal_volume") &&
                            !isZero(field(row, "nominal_volume")) && present(row, "media");
    e.storedLevelStatus = e.levelStatus;
    if (!vesselData) {
        setNoWeight(e);
        if (!in.unreadableBaseData)
            ++e.baseDataFetches;
        return;
    }
    if (std::trunc(report.percent) == kNoReading || e.levelStatus != status::NORMAL) {
        setNoWeight(e);
        e.storedLevelStatus = status::LEVEL_UNUSABLE;
        return;
    }
    const CalcTank tank(report.productId, qlonglong(report.time), field(row, "vessel_type"),
                        field(row, "vessel_diameter"), field(row, "nominal_volume"), field(row, "media"),
                        field(row, "user_density"), field(row, "liquid_alarm"), report.percent, in.errlog);
    const Record weight = tank.getWeightByPercent();
    e.quality = weight.value(QStringLiteral("quality"));
    e.maxNeed = weight.value(QStringLiteral("maxneedkg"));
    try {
        e.levelStatus = tank.getPercentStatus();
    } catch (const VarnelError& ex) {
        // A malformed alarm pair must not cost the report: no level alarm.
        VARNEL_ERRLOG(in.errlog, QStringLiteral("%1 liquid_alarm ignored: %2").arg(report.productId, ex.message()));
    }
    e.storedLevelStatus = e.levelStatus;
}

// Acknowledgement values: a quantity out of its normal set is raised unless
// the instrument is online and the same state was acknowledged.
void judgeConfirms(const Record& row, const std::optional<AlarmBoard::Entry>& board, Evaluation& e)
{
    static const int boardQuantity[] = {AlarmBoard::Pressure, AlarmBoard::Temperature, AlarmBoard::Level};
    static const char* const storedStatusKeys[] = {"oldp_status", "oldt_status", "oldl_status"};
    static bool (*const isNormal[])(int) = {&isPressureNormal, &isTemperatureNormal, &isLevelNormal};
    const int statuses[] = {e.pressureStatus, e.temperatureStatus, e.levelStatus};
    bool raise = false;
    bool endsAlarm = false;
    for (std::size_t i = 0; i < e.quantities.size(); ++i) {
        Evaluation::Quantity& q = e.quantities[i];
        q.status = statuses[i];
        q.storedConfirm = field(row, q.column);
        const QVariant storedStatus = field(row, storedStatusKeys[i]);
        qint64 stored = 0;
        const bool storedKnown = value::tryWhole(storedStatus, &stored);
        qint64 confirm = 0;
        const bool confirmKnown = value::tryWhole(q.storedConfirm, &confirm);
        if (isNormal[i](q.status)) {
            q.confirm = Evaluation::Confirm::Clear;
            endsAlarm = endsAlarm || (storedKnown && !isNormal[i](int(stored)) && confirmKnown && confirm == 1);
            continue;
        }
        // An empty stored status differs from any status.
        const bool sameStatus = storedKnown && stored == q.status;
        if (e.online && sameStatus && confirmKnown && confirm == 2)
            continue;
        // The board holds the operator's "忽略" even while the row is behind
        // (storing failing): it holds for the same status, and goes into the
        // row with this report.
        const int b = boardQuantity[i];
        if (e.online && board && board->status[b] == q.status && board->confirm[b] == 2) {
            q.confirm = Evaluation::Confirm::Acknowledge;
            continue;
        }
        q.confirm = Evaluation::Confirm::Raise;
        raise = true;
    }
    e.alarm = raise       ? Evaluation::AlarmOutput::On
              : endsAlarm ? Evaluation::AlarmOutput::OffIfNoneLeft
                          : Evaluation::AlarmOutput::Leave;
}

// The summary's entry: statuses in its order, a kept acknowledgement as its
// stored 2.
AlarmBoard::Entry alarmStateOf(const QString& productId, const Record& row, const Evaluation& e)
{
    const Evaluation::Quantity* byBoard[AlarmBoard::QuantityCount] = {&e.quantities[0], &e.quantities[2],
                                                                      &e.quantities[1]};
    int status[AlarmBoard::QuantityCount];
    int confirm[AlarmBoard::QuantityCount];
    for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
        status[q] = byBoard[q]->status;
        switch (byBoard[q]->confirm) {
        case Evaluation::Confirm::Clear:
            confirm[q] = 0;
            break;
        case Evaluation::Confirm::Raise:
            confirm[q] = 1;
            break;
        case Evaluation::Confirm::Keep:
        case Evaluation::Confirm::Acknowledge:
            confirm[q] = 2;
            break;
        }
    }
    return SiteWatch::entry(productId, field(row, "device_name").toString(), status, confirm);
}

Record rowOf(const TelemetryReport& report, const Evaluation& e)
{
    Record row = report.fields();
    row.insert(QStringLiteral("pressure_status"), e.pressureStatus);
    row.insert(QStringLiteral("temperature_status"), e.temperatureStatus);
    row.insert(QStringLiteral("percent_status"), e.storedLevelStatus);
    row.insert(QStringLiteral("quality"), e.quality);
    row.insert(QStringLiteral("quality_status"), 0);
    if (e.maxNeed.isValid())
        row.insert(QStringLiteral("maxneedkg"), e.maxNeed);
    if (e.liquidHeight)
        row.insert(QStringLiteral("liquid_height"), *e.liquidHeight);
    for (const Evaluation::Quantity& q : e.quantities) {
        if (q.confirm == Evaluation::Confirm::Clear)
            row.insert(QString::fromLatin1(q.column), 0);
        else if (q.confirm == Evaluation::Confirm::Acknowledge)
            row.insert(QString::fromLatin1(q.column), 2);
    }
    return row;
}

} // namespace

Evaluation evaluateTelemetry(const TelemetryReport& report, const EvaluationInput& in)
{
    Evaluation e;
    const bool known = in.realtimeRow != nullptr;
    const Record row = known ? *in.realtimeRow : Record();

    // Step 1: previous report time and report interval.
    qint64 previousTime = in.now;
    qint64 interval = DEFAULT_INTERVAL_S;
    if (known) {
        qint64 t = 0;
        if (value::tryWhole(field(row, "update_time"), &t))
            previousTime = t;
        // 0 or less is no interval at all (the screens judge such an
        // instrument by their own default too): it would keep it offline.
        if (!value::tryWhole(field(row, "dataup_interval"), &interval) || interval <= 0)
            interval = DEFAULT_INTERVAL_S;
    }

    // Step 2: level status and height.
    judgeLevel(report, row, in, e);

    // Step 3: pressure. An unreadable sensor type is missing (removed from
    // the row): the stored full scale is used instead.
    e.pressureStatus = dataParseUtil::getPressuerStatusByVal(report.pressure, field(row, "pressure_stand_full"),
                                                             field(row, "pressure_alarm"), false,
                                                             field(row, "psensor_type"), in.errlog);

    // Step 4: temperature, only for models that measure it.
    e.temperatureStatus = status::NO_TEMPERATURE_SENSOR;
    const QVariant productVersion = field(row, "product_version");
    if (!value::isNull(productVersion)) {
        const QString version = productVersion.toString();
        for (const QString& model : in.temperatureModels) {
            if (version.contains(model)) {
                e.temperatureStatus = dataParseUtil::getTemperatureStatusByval(
                    report.temperature, field(row, "temperature_alarm"), false, in.errlog);
                break;
            }
        }
    }

    // Step 6: the first report of an instrument creates its row.
    if (!known) {
        e.firstReport = true;
        e.quality = kNoReading;
        e.storedLevelStatus = status::LEVEL_UNUSABLE;
        e.baseDataFetches = 1;
        const int none[AlarmBoard::QuantityCount] = {};
        e.alarmState = SiteWatch::entry(report.productId, QString(), none, none);
        e.row = rowOf(report, e);
        return e;
    }

    // Step 7: base data still missing.
    if (value::isNull(productVersion))
        ++e.baseDataFetches;

    // Step 8: a liquid height far above the vessel's diameter is not believable.
    if (e.liquidHeight && present(row, "vessel_diameter")) {
        const qint64 diameter = static_cast<qint64>(
            std::trunc(value::toNumber(field(row, "vessel_diameter"), "vessel_diameter")));
        if (*e.liquidHeight * 10 - diameter > MAX_HEIGHT_ABOVE_DIAMETER_MM)
            e.levelStatus = status::LEVEL_UNUSABLE;
    }

    // Step 9: weight. Asked again now and then, so a corrected value can arrive.
    judgeWeight(report, row, in, e);
    e.refetchBaseData = in.unreadableBaseData;

    // Step 10: online unless three report intervals went by without a report.
    e.online = !(report.time - previousTime > 3 * interval);

    // Steps 11, 13 and 14: acknowledgement values and the alarm output.
    judgeConfirms(row, in.boardEntry, e);
    e.alarmState = alarmStateOf(report.productId, row, e);

    // Step 12: the row for the history and the realtime update.
    e.row = rowOf(report, e);
    return e;
}

} // namespace varnel
