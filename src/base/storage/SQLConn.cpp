#include "storage/SQLConn.h"

#include "common/AppPaths.h"
#include "log/ErrorLog.h"
#include "storage/SqliteConnection.h"

namespace varnel {

QString SQLConn::dbPath()
{
    return AppPaths::programDir() + QStringLiteral("/bin/data.db");
}

std::optional<RecordList> SQLConn::executeQuery(const QString& sql, const QVariantList& binds)
{
    try {
        storage::SqliteConnection db(dbPath());
        return db.run(sql, binds);
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

bool SQLConn::insertOrUpdateOne(const QString& sql, const QVariantList& binds)
{
    try {
        storage::SqliteConnection db(dbPath());
        db.run(sql, binds);
        return true;
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace varnel
