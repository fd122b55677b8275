#pragma once
// Local calendar days as whole numbers (Julian day numbers of the local
// date), and the local day of a Unix time. The day of consecutive times is
// mostly the same, so the last day's bounds are kept: a time inside them
// costs no time-zone lookup.
#include <QDate>
#include <QtGlobal>

namespace varnel::inventory {

class LocalDays {
public:
    // The local day of `unixSeconds`.
    qint64 dayOf(qint64 unixSeconds);

    static qint64 dayOf(const QDate& date) { return date.toJulianDay(); }
    static QDate date(qint64 day) { return QDate::fromJulianDay(day); }
    // Unix seconds of the day's first local second (a day may have 23 or 25 hours).
    static qint64 startOf(qint64 day);

private:
    qint64 m_day = 0;
    qint64 m_start = 0; // [m_start, m_end) is m_day
    qint64 m_end = 0;
};

} // namespace varnel::inventory
