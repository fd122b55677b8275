#pragma once
// uriTocolnameDict: parameter URI -> realtime_data column and its type
// ("int", "float" or "varchar").
#include <QString>
#include <QVector>

namespace varnel {

struct UriColumn {
    QString uri;
    QString column;
    QString type;
};

// All fifty rows, in table order.
const QVector<UriColumn>& uriTocolnameDict();
// The row of a URI, or null.
const UriColumn* findUriColumn(const QString& uri);

} // namespace varnel
