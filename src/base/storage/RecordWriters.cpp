// The generic writers of realtime_data and the his_data writer. Inside an
// item that stores nothing (judged only, or already failed) they keep quiet:
// the item is written, and its lines logged, when it is stored.
#include <QStringList>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"
#include "storage/ItemTransaction.h"
#include "storage/SqliteConnection.h"
#include "storage/StorageClock.h"
#include "storage/ValueBinding.h"

namespace varnel {

namespace {

const QString kRealtime = QStringLiteral("realtime_data");
const QString kProductId = QStringLiteral("product_id");

QHash<QString, QString> realtimeColumns()
{
    QHash<QString, QString> types = storage::columnTypes(kRealtime);
    if (types.isEmpty())
        throw VarnelError(QStringLiteral("no column list for realtime_data"));
    return types;
}

QString requireProductId(const Record& record)
{
    if (!hasValue(record, kProductId))
        throw VarnelError(QStringLiteral("record without product_id"));
    return storage::textForm(record.value(kProductId));
}

// "col = ?" for each field of the record that names a column and has a value
// (or is listed in `nullable`), bound by the column's declared type; fields in
// `skip`, and the product id, are left out.
struct Assignments {
    QStringList sets;
    QVariantList binds;
};
Assignments assignments(const Record& record, const QHash<QString, QString>& types, const QStringList& skip,
                        const QStringList& nullable)
{
    Assignments a;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QString& key = it.key();
        if (key == kProductId || skip.contains(key))
            continue;
        const auto type = types.constFind(key);
        if (type == types.constEnd())
            continue;
        if (!hasValue(record, key) && !nullable.contains(key))
            continue;
        a.sets << storage::quoteIdentifier(key) + QStringLiteral(" = ?");
        a.binds << storage::bindFor(*type, *it);
    }
    return a;
}

void updateRealtimeRow(Assignments a, const QString& productId)
{
    a.binds << productId;
    DBUtil::insertOrUpdateOne(
        QStringLiteral("UPDATE realtime_data SET %1 WHERE product_id = ?").arg(a.sets.join(QStringLiteral(", "))),
        a.binds);
}

} // namespace

void DBSqlHandle::insertRealtimeData(const Record& record)
{
    try {
        const QHash<QString, QString> types = realtimeColumns();
        Record r = record;
        const qlonglong now = storage::clock()->nowSeconds();
        r.insert(QStringLiteral("create_time"), now);
        r.insert(QStringLiteral("update_time"), now);
        if (!hasValue(r, QStringLiteral("vessel_type")))
            r.insert(QStringLiteral("vessel_type"), 0);

        QStringList columns;
        QStringList marks;
        QVariantList binds;
        for (auto it = r.constBegin(); it != r.constEnd(); ++it) {
            const auto type = types.constFind(it.key());
            if (type == types.constEnd()) {
                if (!storage::itemStoresNothing())
                    VARNEL_ERRLOG(ErrorLog::instance(), QStringLiteral("%1 not in db_dict").arg(it.key()));
                continue;
            }
            columns << storage::quoteIdentifier(it.key());
            marks << QStringLiteral("?");
            // The product id is the row key and always text.
            binds << (it.key() == kProductId ? QVariant(storage::textForm(it.value()))
                                             : storage::bindFor(*type, it.value()));
        }
        const QString sql = QStringLiteral("INSERT INTO realtime_data (%1) VALUES (%2)")
                                .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (!storage::itemStoresNothing())
            VARNEL_ERRLOG(ErrorLog::instance(), QStringLiteral("%1 %2").arg(sql, storage::valuesText(binds)));
        DBUtil::insertOrUpdateOne(sql, binds);
    } catch (const std::exception& e) {
        if (!storage::itemStoresNothing())
            VARNEL_DBLOG(QStringLiteral("insertRealtimeData: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DBSqlHandle::updateRealtimeData(const Record& record)
{
    try {
        const QString productId = requireProductId(record);
        if (!hasValue(record, QStringLiteral("time")))
            throw VarnelError(QStringLiteral("record of %1 without time").arg(productId));
        if (!record.contains(QStringLiteral("quality")))
            throw VarnelError(QStringLiteral("record of %1 without quality").arg(productId));
        const QHash<QString, QString> types = realtimeColumns();

        // up_numbers and update_time come from the report itself; a missing weight is written as NULL.
        Assignments a = assignments(record, types, {QStringLiteral("up_numbers"), QStringLiteral("update_time")},
                                    {QStringLiteral("quality")});
        a.sets << QStringLiteral("up_numbers = IFNULL(up_numbers, 1) + 1");
        a.sets << QStringLiteral("update_time = ?");
        a.binds << storage::bindFor(types.value(QStringLiteral("update_time"), QStringLiteral("int8")),
                                    record.value(QStringLiteral("time")));
        updateRealtimeRow(std::move(a), productId);
    } catch (const std::exception& e) {
        if (!storage::itemStoresNothing())
            VARNEL_DBLOG(QStringLiteral("updateRealtimeData: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DBSqlHandle::updateRealtimeBaseConf(const Record& record)
{
    try {
        const QString productId = requireProductId(record);
        const Assignments a = assignments(record, realtimeColumns(), {}, {});
        if (a.sets.isEmpty())
            return;
        updateRealtimeRow(a, productId);
    } catch (const std::exception& e) {
        if (!storage::itemStoresNothing())
            VARNEL_DBLOG(QStringLiteral("updateRealtimeBaseConf: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DBSqlHandle::insertHisData(const Record& record)
{
    // Field and how it is bound; a number field given as decimal text is stored as its number.
    struct Field {
        const char* name;
        bool number;
    };
    static const Field fields[] = {
        {"percent", true},     {"percent_status", true},
        {"quality", true},     {"quality_status", true},
        {"pressure", true},    {"pressure_status", true},
        {"temperature", true}, {"temperature_status", true},
        {"cnt", true},         {"speed", true},
        {"signal", true},      {"acceleration_xyz", false},
        {"lng", false},        {"lat", false},
        {"time", true},
    };
    try {
        const qlonglong now = storage::clock()->nowSeconds();
        QStringList columns{QStringLiteral("product_id")};
        QVariantList binds{requireProductId(record)};
        for (const Field& f : fields) {
            const QString name = QString::fromLatin1(f.name);
            if (!record.contains(name))
                throw VarnelError(
                    QStringLiteral("his_data record of %1 without %2").arg(binds.first().toString(), name));
            columns << name;
            binds << storage::bindFor(f.number ? QStringLiteral("float") : QStringLiteral("varchar"),
                                      record.value(name));
        }
        columns << QStringLiteral("liquid_height") << QStringLiteral("create_time");
        binds << storage::bindFor(QStringLiteral("int4"), record.value(QStringLiteral("liquid_height"))) << now;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        DBUtil::insertOrUpdateOne(QStringLiteral("INSERT INTO his_data (%1) VALUES (%2)")
                                      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                  binds);
    } catch (const std::exception& e) {
        if (!storage::itemStoresNothing())
            VARNEL_DBLOG(QStringLiteral("insertHisData: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace varnel
