#pragma once
// Times as the station writes them for a person: pickers, tables, exports,
// the queries' range texts.
#include <QDateTime>
#include <QString>

namespace varnel::test {

inline const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Unix seconds as local time in that format.
inline QString localTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(kTimeFormat);
}

} // namespace varnel::test
