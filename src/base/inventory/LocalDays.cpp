#include "inventory/LocalDays.h"

#include <QDateTime>

namespace varnel::inventory {

qint64 LocalDays::dayOf(qint64 unixSeconds)
{
    if (unixSeconds >= m_start && unixSeconds < m_end)
        return m_day;
    const QDate date = QDateTime::fromSecsSinceEpoch(unixSeconds).date();
    m_day = dayOf(date);
    m_start = startOf(m_day);
    m_end = startOf(m_day + 1);
    return m_day;
}

qint64 LocalDays::startOf(qint64 day)
{
    return date(day).startOfDay().toSecsSinceEpoch();
}

} // namespace varnel::inventory
