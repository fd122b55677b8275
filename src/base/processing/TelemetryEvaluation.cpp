// The evaluation of one telemetry report: statuses, liquid height, weight,
// acknowledgement values, the history row and the realtime update, window
// notifications and the alarm unit.
#include <QVector>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>

#include "common/AlarmBoard.h"
#include "common/NoReading.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "processing/CalcTank.h"
#include "processing/StatusCodes.h"
#include "processing/ValueRead.h"
#include "processing/dataParseUtil.h"
#include "processing/handleDataThread.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {
constexpr qint64 DEFAULT_INTERVAL_S = 3600;
constexpr qint64 MAX_HEIGHT_ABOVE_DIAMETER_MM = 500;

const QString K_QUALITY = QStringLiteral("quality");
const QString K_QUALITY_STATUS = QStringLiteral("quality_status");
const QString K_MAXNEED = QStringLiteral("maxneedkg");
const QString K_PERCENT_STATUS = QStringLiteral("percent_status");
const QString K_LIQUID_HEIGHT = QStringLiteral("liquid_height");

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

void setNoWeight(Record& item)
{
    item.insert(K_QUALITY, kNoReading);
    item.insert(K_QUALITY_STATUS, 0);
    item.insert(K_MAXNEED, -1);
}

struct Quantity {
    const char* confirmColumn;
    const char* storedStatusKey;
    bool (*isNormal)(int);
    int status = 0;
    QVariant storedStatus;
    QVariant storedConfirm;
    std::optional<int> newConfirm;
};
} // namespace

void handleDataThread::handleO2(Record& item)
{
    try {
        evaluateTelemetry(item);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("handleO2 %1: %2")
                                    .arg(item.value(QStringLiteral("product_id")).toString(),
                                         QString::fromUtf8(e.what())));
    }
}

void handleDataThread::evaluateTelemetry(Record& item)
{
    const QString productId = item.value(QStringLiteral("product_id")).toString();
    const QVariant deviceDict = item.value(QStringLiteral("deviceDict"));
    const bool known = !value::isNull(deviceDict) && deviceDict.canConvert<QVariantMap>();
    Record row = known ? deviceDict.toMap() : Record();
    // Base data that must be a number and is not counts as missing.
    const bool unreadableBaseData = known && m_baseData.removeUnreadable(productId, row, m_errlog);

    // Step 1: previous report time and report interval.
    const qint64 now = m_clock->nowSeconds();
    qint64 previousTime = now;
    qint64 interval = DEFAULT_INTERVAL_S;
    if (known) {
        qint64 t = 0;
        if (value::tryWhole(field(row, "update_time"), &t))
            previousTime = t;
        value::tryWhole(field(row, "dataup_interval"), &interval);
        m_site.noteInterval(productId, field(row, "dataup_interval"));
    }

    // Step 2: level status from the level sensor.
    const QVariant levelType = item.value(QStringLiteral("l_sensor_type"));
    const QVariant levelReading = item.contains(QStringLiteral("l_sensor_val"))
                                      ? item.value(QStringLiteral("l_sensor_val"))
                                      : QVariant(0);
    qint64 type = -1;
    const bool typeKnown = value::tryWhole(levelType, &type);
    const bool reedPipe = typeKnown && type >= 2 && type <= 5;
    int levelStatus = status::NORMAL;
    if (typeKnown && type == 0) {
        levelStatus = dataParseUtil::getDiffLiquidStatus(levelReading, field(row, "diffpressure_stand"), m_errlog);
    } else if (typeKnown && type == 1) {
        levelStatus =
            dataParseUtil::getCapacitanceLiquidStatus(levelReading, field(row, "capacitance_stand"), m_errlog);
    } else if (reedPipe) {
        static const double heightFactor[] = {0.0, 0.0, 0.01, 0.2, 0.15, 0.1};
        levelStatus = dataParseUtil::getDryReedPipeLiquidStatus(levelReading, levelType, m_errlog);
        if (levelStatus == status::NORMAL) {
            try {
                const double r = value::toNumber(levelReading, "l_sensor_val");
                if (r >= 0)
                    item.insert(K_LIQUID_HEIGHT, static_cast<qint64>(std::trunc(r * heightFactor[type])));
            } catch (const VarnelError&) {
                // unreadable reading: the classifier has logged it; no height
            }
        }
    } else {
        if (m_errlog)
            m_errlog->infoLog(QStringLiteral(" %1 liquid_sensor_type is wrong.%2......")
                                  .arg(productId, levelType.toString()));
    }

    // Step 3: pressure. An unreadable sensor type is missing (above): the
    // stored full scale is used instead.
    const int pressureStatus = dataParseUtil::getPressuerStatusByVal(
        item.value(QStringLiteral("pressure")), field(row, "pressure_stand_full"), field(row, "pressure_alarm"),
        false, field(row, "psensor_type"), m_errlog);

    // Step 4: temperature, only for models that measure it.
    int temperatureStatus = status::NO_TEMPERATURE_SENSOR;
    const QVariant productVersion = field(row, "product_version");
    if (!value::isNull(productVersion)) {
        const QString version = productVersion.toString();
        for (const QString& model : m_temperatureModels) {
            if (version.contains(model)) {
                temperatureStatus = dataParseUtil::getTemperatureStatusByval(
                    item.value(QStringLiteral("temperature")), field(row, "temperature_alarm"), false, m_errlog);
                break;
            }
        }
    }

    // Step 5.
    item.insert(QStringLiteral("pressure_status"), pressureStatus);
    item.insert(QStringLiteral("temperature_status"), temperatureStatus);
    item.insert(K_PERCENT_STATUS, levelStatus);

    // Step 6: first report of an instrument creates its row.
    if (!known) {
        item.insert(K_QUALITY, kNoReading);
        item.insert(K_QUALITY_STATUS, 0);
        item.insert(K_PERCENT_STATUS, status::LEVEL_UNUSABLE);
        DBSqlHandle::insertHisData(item);
        DBSqlHandle::insertRealtimeData(item);
        fetchBaseData(productId);
        // Not in alarm yet (no acknowledgement values): off the board, where
        // an instrument deleted and back again may still stand.
        const int none[AlarmBoard::QuantityCount] = {};
        noteAlarmState(SiteWatch::entry(productId, QString(), none, none), item, false);
        notify(productId, 0);
        return;
    }

    // Step 7: base data still missing.
    if (value::isNull(productVersion))
        fetchBaseData(productId);

    // Step 8: a liquid height far above the vessel's diameter is not believable.
    if (reedPipe && item.contains(K_LIQUID_HEIGHT) && present(row, "vessel_diameter")) {
        const qint64 height = item.value(K_LIQUID_HEIGHT).toLongLong();
        const qint64 diameter =
            static_cast<qint64>(std::trunc(value::toNumber(field(row, "vessel_diameter"), "vessel_diameter")));
        if (height * 10 - diameter > MAX_HEIGHT_ABOVE_DIAMETER_MM) {
            levelStatus = status::LEVEL_UNUSABLE;
            item.insert(K_PERCENT_STATUS, levelStatus);
        }
    }

    // Step 9: weight, when the tank's data are known.
    const bool vesselData = present(row, "vessel_type") && present(row, "vessel_diameter") &&
                            !isZero(field(row, "vessel_diameter")) && present(row, "nominal_volume") &&
                            !isZero(field(row, "nominal_volume")) && present(row, "media");
    if (vesselData) {
        const QVariant percent = item.value(QStringLiteral("percent"));
        bool percentMissing = true;
        try {
            percentMissing = std::trunc(value::toNumber(percent, "percent")) == kNoReading;
        } catch (const VarnelError&) {
            percentMissing = true;
        }
        if (percentMissing || levelStatus != status::NORMAL) {
            setNoWeight(item);
            item.insert(K_PERCENT_STATUS, status::LEVEL_UNUSABLE);
        } else {
            const CalcTank tank(productId, item.value(QStringLiteral("time")), field(row, "vessel_type"),
                                field(row, "vessel_diameter"), field(row, "nominal_volume"), field(row, "media"),
                                field(row, "user_density"), field(row, "liquid_alarm"), percent, m_errlog);
            const Record weight = tank.getWeightByPercent();
            item.insert(K_QUALITY, weight.value(K_QUALITY));
            item.insert(K_MAXNEED, weight.value(K_MAXNEED));
            try {
                levelStatus = tank.getPercentStatus();
            } catch (const VarnelError& e) {
                // A malformed alarm pair must not cost the report: no level alarm.
                VARNEL_ERRLOG(m_errlog, QStringLiteral("%1 liquid_alarm ignored: %2").arg(productId, e.message()));
            }
            item.insert(K_PERCENT_STATUS, levelStatus);
            item.insert(K_QUALITY_STATUS, 0);
        }
        DBSqlHandle::insertHisData(item);
    } else {
        setNoWeight(item);
        DBSqlHandle::insertHisData(item);
        if (!unreadableBaseData)
            fetchBaseData(productId);
    }
    // Asked again now and then, so a corrected value can arrive.
    if (unreadableBaseData)
        refetchBaseData(productId);

    // Step 10: online unless three report intervals went by without a report.
    const qint64 reportTime = value::toWhole(item.value(QStringLiteral("time")), "time");
    const bool online = !(reportTime - previousTime > 3 * interval);

    // Step 11: acknowledgement values.
    Quantity quantities[] = {
        {"pressure_confirm", "oldp_status", &isPressureNormal, pressureStatus, {}, {}, {}},
        {"temperature_confirm", "oldt_status", &isTemperatureNormal, temperatureStatus, {}, {}, {}},
        {"percent_confirm", "oldl_status", &isLevelNormal, levelStatus, {}, {}, {}},
    };
    // The board holds the latest judged statuses and the operator's "忽略"
    // even while the row is behind (storing failing): an acknowledgement
    // there holds for the same status, and goes into the row with this report.
    const std::optional<AlarmBoard::Entry> onBoard = AlarmBoard::instance().entry(productId);
    const int boardQuantity[] = {AlarmBoard::Pressure, AlarmBoard::Temperature, AlarmBoard::Level};
    bool raise = false;
    for (std::size_t i = 0; i < std::size(quantities); ++i) {
        Quantity& q = quantities[i];
        q.storedStatus = field(row, q.storedStatusKey);
        q.storedConfirm = field(row, q.confirmColumn);
        if (q.isNormal(q.status)) {
            q.newConfirm = 0;
            item.insert(QString::fromLatin1(q.confirmColumn), 0);
            continue;
        }
        // An empty stored status differs from any status.
        qint64 stored = 0;
        const bool sameStatus = value::tryWhole(q.storedStatus, &stored) && stored == q.status;
        qint64 confirm = 0;
        const bool acknowledged = value::tryWhole(q.storedConfirm, &confirm) && confirm == 2;
        const bool acknowledgedOnBoard =
            onBoard && onBoard->status[boardQuantity[i]] == q.status && onBoard->confirm[boardQuantity[i]] == 2;
        if (online && acknowledgedOnBoard) {
            item.insert(QString::fromLatin1(q.confirmColumn), 2);
            continue;
        }
        if (online && sameStatus && acknowledged)
            continue;
        q.newConfirm = 1;
        raise = true;
        // Written below, guarded, so an acknowledgement made meanwhile survives.
        item.remove(QString::fromLatin1(q.confirmColumn));
    }

    // Step 12: the realtime row.
    DBSqlHandle::updateRealtimeData(item);
    for (Quantity& q : quantities) {
        if (q.newConfirm != 1)
            continue;
        const QString column = QString::fromLatin1(q.confirmColumn);
        if (value::isNull(q.storedConfirm)) {
            DBUtil::insertOrUpdateOne(
                QStringLiteral("UPDATE realtime_data SET %1 = 1 WHERE product_id = ? AND %1 IS NULL").arg(column),
                {productId});
        } else {
            DBUtil::insertOrUpdateOne(
                QStringLiteral("UPDATE realtime_data SET %1 = 1 WHERE product_id = ? AND %1 = ?").arg(column),
                {productId, q.storedConfirm});
        }
        item.insert(column, 1);
    }
    {
        // Pressure, level, temperature; a quantity without a new value kept its stored 2.
        const Quantity* byBoard[AlarmBoard::QuantityCount] = {&quantities[0], &quantities[2], &quantities[1]};
        int status[AlarmBoard::QuantityCount];
        int confirm[AlarmBoard::QuantityCount];
        for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
            status[q] = byBoard[q]->status;
            confirm[q] = byBoard[q]->newConfirm.value_or(2);
        }
        noteAlarmState(SiteWatch::entry(productId, field(row, "device_name").toString(), status, confirm), item,
                       raise);
    }
    notify(productId, 0);

    // Step 13: raise.
    if (raise) {
        queueAlarmCommand(AlarmCommand::On);
        notify(productId, 1);
        return;
    }

    // Step 14: clear, once no instrument has an unacknowledged alarm left.
    bool endsAlarm = false;
    for (const Quantity& q : quantities) {
        qint64 stored = 0;
        qint64 confirm = 0;
        if (value::tryWhole(q.storedStatus, &stored) && !q.isNormal(static_cast<int>(stored)) &&
            q.isNormal(q.status) && value::tryWhole(q.storedConfirm, &confirm) && confirm == 1)
            endsAlarm = true;
    }
    if (!endsAlarm)
        return;
    const RecordList count = DBUtil::executeQuery(QStringLiteral(
        "SELECT count(*) AS count FROM realtime_data "
        "WHERE pressure_confirm = 1 OR temperature_confirm = 1 OR percent_confirm = 1"));
    if (count.isEmpty()) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("%1 alarm count not available, alarm output left as it is").arg(productId));
        return;
    }
    if (value::toWhole(count.first().value(QStringLiteral("count")), "count") == 0)
        queueAlarmCommand(AlarmCommand::Off);
}

} // namespace varnel
