#include "storage/DBUtil.h"

#include "common/AppPaths.h"
#include "log/ErrorLog.h"
#include "settings/Constants.h"
#include "storage/SqliteConnection.h"

namespace varnel {

QString DBUtil::dbPath()
{
    return AppPaths::path(conf::db_file_path);
}

RecordList DBUtil::executeQuery(const QString& sql, const QVariantList& binds)
{
    storage::StatementOutcome r = storage::runOnce(dbPath(), sql, binds);
    if (!r.ok && !r.reportedByItem)
        VARNEL_DBLOG(r.error);
    return std::move(r.rows);
}

bool DBUtil::insertOrUpdateOne(const QString& sql, const QVariantList& binds)
{
    const storage::StatementOutcome r = storage::runOnce(dbPath(), sql, binds);
    if (!r.ok && !r.reportedByItem) {
        VARNEL_DBLOG(r.error);
        VARNEL_ERRLOG(ErrorLog::instance(), QStringLiteral("%1 %2").arg(sql, storage::valuesText(binds)));
    }
    return r.ok;
}

} // namespace varnel
