#pragma once
// Database primitives used by the worker threads and the configuration queue.
// One connection per call, 5-second busy wait, every value bound. Inside the
// processing thread's item transaction a fault of the database is left to
// the item's own report (ItemTransaction) instead of being logged here.
#include <QString>
#include <QVariantList>

#include "common/Record.h"

namespace varnel {

class DBUtil {
public:
    // Rows as records keyed by result column name; the empty list on any failure
    // (three error-log lines).
    static RecordList executeQuery(const QString& sql, const QVariantList& binds = {});
    // True when the statement ran and was committed; false on failure (three
    // error-log lines and a fourth with the statement and its values).
    static bool insertOrUpdateOne(const QString& sql, const QVariantList& binds = {});

    // program directory + db_file_path
    static QString dbPath();
};

} // namespace varnel
