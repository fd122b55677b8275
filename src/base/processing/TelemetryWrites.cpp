// A telemetry report's evaluation applied inside its transaction: the history
// row, the realtime row, the guarded acknowledgement raises, and the outside
// effects (base-data fetches, window notifications, the alarm output), which
// follow the commit.
#include "common/AlarmBoard.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "processing/ValueRead.h"
#include "processing/handleDataThread.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"

namespace varnel {

void handleDataThread::handleO2(const TelemetryReport& report, const RecordList& rows)
{
    VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("handleO2 %1").arg(report.productId), [&] {
        EvaluationInput input;
        Record row;
        if (!rows.isEmpty()) {
            row = rows.first();
            // Base data that must be a number and is not counts as missing.
            input.unreadableBaseData = m_baseData.removeUnreadable(report.productId, row, m_errlog);
            input.realtimeRow = &row;
            m_site.noteInterval(report.productId, row.value(QStringLiteral("dataup_interval")));
        }
        input.now = m_clock->nowSeconds();
        input.temperatureModels = m_temperatureModels;
        input.boardEntry = AlarmBoard::instance().entry(report.productId);
        input.errlog = m_errlog;
        applyEvaluation(report, evaluateTelemetry(report, input));
    });
}

void handleDataThread::applyEvaluation(const TelemetryReport& report, const Evaluation& e)
{
    const QString& productId = report.productId;
    if (m_judging)
        noteUnstoredState(report, e);
    DBSqlHandle::insertHisData(e.row);
    if (e.firstReport) {
        DBSqlHandle::insertRealtimeData(e.row);
    } else {
        DBSqlHandle::updateRealtimeData(e.row);
        // Guarded by the value the lookup read, so an acknowledgement made
        // meanwhile survives.
        for (const Evaluation::Quantity& q : e.quantities) {
            if (q.confirm != Evaluation::Confirm::Raise)
                continue;
            const QString column = QString::fromLatin1(q.column);
            if (value::isNull(q.storedConfirm)) {
                DBUtil::insertOrUpdateOne(
                    QStringLiteral("UPDATE realtime_data SET %1 = 1 WHERE product_id = ? AND %1 IS NULL").arg(column),
                    {productId});
            } else {
                DBUtil::insertOrUpdateOne(
                    QStringLiteral("UPDATE realtime_data SET %1 = 1 WHERE product_id = ? AND %1 = ?").arg(column),
                    {productId, q.storedConfirm});
            }
        }
    }
    for (int i = 0; i < e.baseDataFetches; ++i)
        fetchBaseData(productId);
    if (e.refetchBaseData)
        refetchBaseData(productId);
    noteAlarmState(e.alarmState, report.time, e.alarm == Evaluation::AlarmOutput::On);
    notify(productId, 0);

    switch (e.alarm) {
    case Evaluation::AlarmOutput::Leave:
        break;
    case Evaluation::AlarmOutput::On:
        queueAlarmCommand(AlarmCommand::On);
        notify(productId, 1);
        break;
    case Evaluation::AlarmOutput::OffIfNoneLeft: {
        // Counted after the update above, inside the same transaction.
        const RecordList count = DBUtil::executeQuery(
            QStringLiteral("SELECT count(*) AS count FROM realtime_data "
                           "WHERE pressure_confirm = 1 OR temperature_confirm = 1 OR percent_confirm = 1"));
        if (count.isEmpty()) {
            VARNEL_ERRLOG(m_errlog,
                          QStringLiteral("%1 alarm count not available, alarm output left as it is").arg(productId));
            break;
        }
        if (value::toWhole(count.first().value(QStringLiteral("count")), "count") == 0)
            queueAlarmCommand(AlarmCommand::Off);
        break;
    }
    }
}

} // namespace varnel
