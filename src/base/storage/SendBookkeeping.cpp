// Datagrams the cloud did not answer are kept in rowdata_send for the resend.
#include "common/Hex.h"
#include "common/StationStatus.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"
#include "storage/StorageClock.h"

namespace varnel {

void DBSqlHandle::insertSendCloudRes(const QByteArray& content, bool isSendOK, const std::optional<QString>& res)
{
    Q_UNUSED(res);
    if (isSendOK)
        return;
    try {
        const qlonglong now = storage::clock()->nowSeconds();
        if (DBUtil::insertOrUpdateOne(
                QStringLiteral("INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                               "VALUES (?, 'N', ?, ?, '')"),
                {toHex(content), now, now}))
            StationStatus::instance().addCloudPending(1);
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("insertSendCloudRes: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool DBSqlHandle::recountUnsent()
{
    try {
        // The resend's own condition for a row it may still send.
        const RecordList count = DBUtil::executeQuery(
            QStringLiteral("SELECT count(*) AS count FROM rowdata_send WHERE res IS NULL OR res <> 'ERROR'"));
        if (count.isEmpty())
            return false;
        StationStatus::instance().setCloudPending(count.first().value(QStringLiteral("count")).toLongLong());
        return true;
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("recountUnsent: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

} // namespace varnel
