#include "common/AlarmBoard.h"

#include <QMutexLocker>
#include <algorithm>

namespace varnel {

namespace {

int quantityOf(const QString& field)
{
    if (field == QLatin1String("pressure"))
        return AlarmBoard::Pressure;
    if (field == QLatin1String("percent"))
        return AlarmBoard::Level;
    if (field == QLatin1String("temperature"))
        return AlarmBoard::Temperature;
    return -1;
}

} // namespace

bool AlarmBoard::Entry::inAlarm() const
{
    return std::any_of(std::begin(confirm), std::end(confirm), [](int c) { return c != 0; });
}

bool AlarmBoard::Entry::unacknowledged() const
{
    return std::any_of(std::begin(confirm), std::end(confirm), [](int c) { return c == 1; });
}

bool AlarmBoard::Entry::operator==(const Entry& o) const
{
    return productId == o.productId && name == o.name && std::equal(std::begin(status), std::end(status), o.status) &&
           std::equal(std::begin(confirm), std::end(confirm), o.confirm) && since == o.since;
}

AlarmBoard& AlarmBoard::instance()
{
    static AlarmBoard board;
    return board;
}

void AlarmBoard::put(const Entry& entry)
{
    take(entry.productId);
    if (!entry.inAlarm())
        return;
    m_entries.insert(entry.productId, entry);
    ++m_counts.alarms;
    if (entry.unacknowledged())
        ++m_counts.unacknowledged;
}

void AlarmBoard::take(const QString& productId)
{
    const auto it = m_entries.constFind(productId);
    if (it == m_entries.constEnd())
        return;
    --m_counts.alarms;
    if (it->unacknowledged())
        --m_counts.unacknowledged;
    m_entries.erase(it);
}

void AlarmBoard::report(const Entry& entry, qint64 time)
{
    QMutexLocker lock(&m_mutex);
    Entry next = entry;
    const auto it = m_entries.constFind(entry.productId);
    next.since = it != m_entries.constEnd() ? it->since : time;
    if (it != m_entries.constEnd() ? *it == next : !next.inAlarm())
        return;
    put(next);
    ++m_generation;
}

void AlarmBoard::acknowledge(const QString& productId, const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(productId);
    if (it == m_entries.constEnd())
        return;
    Entry next = *it;
    for (const QString& field : fields) {
        const int q = quantityOf(field);
        if (q >= 0 && next.confirm[q] == 1)
            next.confirm[q] = 2;
    }
    if (next == *it)
        return;
    put(next);
    ++m_generation;
}

void AlarmBoard::remove(const QString& productId)
{
    QMutexLocker lock(&m_mutex);
    if (!m_entries.contains(productId))
        return;
    take(productId);
    ++m_generation;
}

void AlarmBoard::load(const QList<Entry>& entries)
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_counts = {};
    for (const Entry& e : entries)
        put(e);
    m_loaded = true;
    ++m_generation;
}

bool AlarmBoard::loaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

bool AlarmBoard::knownWell(const QString& productId) const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded && !m_entries.contains(productId);
}

AlarmBoard::Counts AlarmBoard::counts() const
{
    QMutexLocker lock(&m_mutex);
    return m_counts;
}

quint64 AlarmBoard::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

QList<AlarmBoard::Entry> AlarmBoard::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.values();
}

std::optional<AlarmBoard::Entry> AlarmBoard::entry(const QString& productId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(productId);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

bool AlarmBoard::contains(const QString& productId) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.contains(productId);
}

void AlarmBoard::reset()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_counts = {};
    m_loaded = false;
    ++m_generation;
}

} // namespace varnel
