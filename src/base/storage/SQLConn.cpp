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
    storage::StatementOutcome r = storage::runOnce(dbPath(), sql, binds);
    if (!r.ok) {
        VARNEL_DBLOG(r.error);
        return std::nullopt;
    }
    return std::move(r.rows);
}

bool SQLConn::executeEach(const QString& sql, const QVariantList& binds, const RowVisitor& row)
{
    const storage::StatementOutcome r = storage::eachOnce(dbPath(), sql, binds, row);
    if (!r.ok)
        VARNEL_DBLOG(r.error);
    return r.ok;
}

bool SQLConn::insertOrUpdateOne(const QString& sql, const QVariantList& binds)
{
    const storage::StatementOutcome r = storage::runOnce(dbPath(), sql, binds);
    if (!r.ok)
        VARNEL_DBLOG(r.error);
    return r.ok;
}

} // namespace varnel
