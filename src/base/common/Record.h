#pragma once
// Key-value records: alarm-command messages, result rows of the database
// layer and the rows its writers take.
// A field "without a value" is an invalid (null) QVariant.
#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace varnel {

using Record = QVariantMap;
using RecordList = QList<QVariantMap>;

// True when the record has the key and its value is not null.
inline bool hasValue(const Record& r, const QString& key)
{
    auto it = r.constFind(key);
    return it != r.constEnd() && it->isValid() && !it->isNull();
}

} // namespace varnel
