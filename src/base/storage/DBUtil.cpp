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
    try {
        storage::SqliteConnection db(dbPath());
        return db.run(sql, binds);
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QString::fromUtf8(e.what()));
    }
    return {};
}

bool DBUtil::insertOrUpdateOne(const QString& sql, const QVariantList& binds)
{
    try {
        storage::SqliteConnection db(dbPath());
        db.run(sql, binds);
        return true;
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QString::fromUtf8(e.what()));
        VARNEL_ERRLOG(ErrorLog::instance(), QStringLiteral("%1 %2").arg(sql, storage::valuesText(binds)));
    }
    return false;
}

} // namespace varnel
