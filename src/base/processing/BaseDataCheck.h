#pragma once
// Base data the evaluation reads as numbers (tank geometry, medium, report
// interval, pressure sensor type), whether it came from the cloud, an
// instrument's parameter report or the pages. A value that is not a number
// is treated as missing, so the report is stored as the instrument sent it
// and the tank gets no weight; it is logged once per instrument and value,
// and the base data may be asked for again at most once an hour, so a
// corrected value can arrive.
#include <QHash>
#include <QString>
#include <QtGlobal>

#include "common/Record.h"

namespace varnel {

class ErrorLog;

class BaseDataCheck {
public:
    static constexpr qint64 kRefetchIntervalMs = 3600LL * 1000;

    // Removes from `row` (the instrument's realtime row) every value that
    // must be a number and is not; true when there was one.
    bool removeUnreadable(const QString& productId, Record& row, ErrorLog* errlog);
    // True when the base data of an instrument with an unreadable value may
    // be asked for now; the ask is noted.
    bool refetchDue(const QString& productId, qint64 nowMs);

private:
    struct Instrument {
        QHash<QString, QString> told; // column -> the unreadable value logged
        bool fetched = false;
        qint64 lastFetchMs = 0;
    };
    QHash<QString, Instrument> m_instruments;
};

} // namespace varnel
