#include "processing/SiteWatch.h"

#include <algorithm>

#include "common/StationStatus.h"
#include "log/Logged.h"
#include "processing/StatusCodes.h"
#include "processing/ValueRead.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {

bool (*const kNormal[AlarmBoard::QuantityCount])(int) = {&isPressureNormal, &isLevelNormal, &isTemperatureNormal};
const char* const kStatusColumns[AlarmBoard::QuantityCount] = {"pressure_status", "percent_status",
                                                               "temperature_status"};
const char* const kConfirmColumns[AlarmBoard::QuantityCount] = {"pressure_confirm", "percent_confirm",
                                                                "temperature_confirm"};

int wholeOr(const QVariant& v, int fallback)
{
    qint64 n = 0;
    return value::tryWhole(v, &n) ? int(n) : fallback;
}

// The first report after the instrument's last normal one: where its
// alarm episode began. Both lookups walk the (product_id, time) index from
// the newest row back, so a short episode costs a few rows.
qint64 episodeStart(const QString& productId, qint64 fallback)
{
    const RecordList lastNormal = DBUtil::executeQuery(
        QStringLiteral("SELECT time FROM his_data WHERE product_id = ? AND percent_status IN (0, 4) "
                       "AND pressure_status IN (0, 4) AND temperature_status IN (0, 4, 132) "
                       "ORDER BY time DESC LIMIT 1"),
        {productId});
    const qint64 after = lastNormal.isEmpty() ? -1 : lastNormal.first().value(QStringLiteral("time")).toLongLong();
    const RecordList first = DBUtil::executeQuery(
        QStringLiteral("SELECT time FROM his_data WHERE product_id = ? AND time > ? ORDER BY time LIMIT 1"),
        {productId, after});
    return first.isEmpty() ? fallback : first.first().value(QStringLiteral("time")).toLongLong();
}

} // namespace

AlarmBoard::Entry SiteWatch::entry(const QString& productId, const QString& name, const int status[],
                                   const int confirm[])
{
    AlarmBoard::Entry e;
    e.productId = productId;
    e.name = name;
    for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
        e.status[q] = status[q];
        const bool counts = !kNormal[q](status[q]) && (confirm[q] == 1 || confirm[q] == 2);
        e.confirm[q] = counts ? confirm[q] : 0;
    }
    return e;
}

void SiteWatch::load(ErrorLog* errlog)
{
    VARNEL_RUN_LOGGED(errlog, QStringLiteral("alarm summary not loaded at start-up"), [&] {
        const RecordList rows = DBUtil::executeQuery(QStringLiteral(
            "SELECT product_id, device_name, dataup_interval, update_time, pressure_status, percent_status, "
            "temperature_status, pressure_confirm, percent_confirm, temperature_confirm FROM realtime_data"));
        QList<AlarmBoard::Entry> alarms;
        for (const Record& r : rows) {
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            qint64 interval = 0;
            if (value::tryWhole(r.value(QStringLiteral("dataup_interval")), &interval) && interval > 0)
                m_intervals.insert(pid, interval);
            int status[AlarmBoard::QuantityCount];
            int confirm[AlarmBoard::QuantityCount];
            for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
                status[q] = wholeOr(r.value(QLatin1String(kStatusColumns[q])), 0);
                confirm[q] = wholeOr(r.value(QLatin1String(kConfirmColumns[q])), 0);
            }
            AlarmBoard::Entry e = entry(pid, r.value(QStringLiteral("device_name")).toString(), status, confirm);
            if (!e.inAlarm())
                continue;
            e.since = episodeStart(pid, r.value(QStringLiteral("update_time")).toLongLong());
            alarms.append(e);
        }
        AlarmBoard::instance().load(alarms);
        DBSqlHandle::recountUnsent();
    });
    publish();
}

void SiteWatch::noteInterval(const QString& productId, const QVariant& interval)
{
    qint64 seconds = 0;
    if (!value::tryWhole(interval, &seconds) || seconds <= 0)
        return;
    auto it = m_intervals.find(productId);
    if (it != m_intervals.end() && *it == seconds)
        return;
    const bool wasShortest = it != m_intervals.end() && *it == m_shortest;
    m_intervals.insert(productId, seconds);
    if (seconds < m_shortest || m_shortest == 0) {
        m_shortest = seconds;
        StationStatus::instance().setShortestInterval(m_shortest);
    } else if (wasShortest) {
        publish(); // the shortest grew: another may be shorter now
    }
}

void SiteWatch::publish()
{
    qint64 shortest = 0;
    for (const qint64 s : qAsConst(m_intervals))
        shortest = shortest == 0 ? s : std::min(shortest, s);
    m_shortest = shortest;
    StationStatus::instance().setShortestInterval(m_shortest);
}

} // namespace varnel
