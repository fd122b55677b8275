// Datagrams the cloud did not answer are kept in rowdata_send for the resend.
#include "common/Hex.h"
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
        DBUtil::insertOrUpdateOne(
            QStringLiteral("INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                           "VALUES (?, 'N', ?, ?, '')"),
            {toHex(content), now, now});
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("insertSendCloudRes: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace varnel
