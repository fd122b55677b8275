#include "common/StationStatus.h"

#include <QMutexLocker>

namespace varnel {

namespace {
bool same(const StationStatus::Serial& a, const StationStatus::Serial& b)
{
    return a.known == b.known && a.open == b.open && a.port == b.port && a.problem == b.problem;
}
bool same(const StationStatus::Storage& a, const StationStatus::Storage& b)
{
    return a.failing == b.failing && a.reason == b.reason && a.kept == b.kept;
}
bool same(const StationStatus::Disk& a, const StationStatus::Disk& b)
{
    return a.low == b.low && qFuzzyCompare(a.freeGb + 1.0, b.freeGb + 1.0);
}
bool same(const StationStatus::Cloud& a, const StationStatus::Cloud& b)
{
    return a.known == b.known && a.ok == b.ok && a.pending == b.pending;
}

template <typename Part>
void change(QMutex& mutex, StationStatus::Snapshot& now, Part& part, const Part& value)
{
    QMutexLocker lock(&mutex);
    if (same(part, value))
        return;
    part = value;
    ++now.generation;
}
} // namespace

StationStatus& StationStatus::instance()
{
    static StationStatus status;
    return status;
}

void StationStatus::setSerial(const Serial& serial)
{
    change(m_mutex, m_now, m_now.serial, serial);
}

void StationStatus::noteFrame(qint64 wallMs)
{
    QMutexLocker lock(&m_mutex);
    m_now.lastFrameMs = wallMs;
}

void StationStatus::setStorage(const Storage& storage)
{
    change(m_mutex, m_now, m_now.storage, storage);
}

void StationStatus::setDisk(const Disk& disk)
{
    change(m_mutex, m_now, m_now.disk, disk);
}

void StationStatus::setCloud(const Cloud& cloud)
{
    change(m_mutex, m_now, m_now.cloud, cloud);
}

StationStatus::Snapshot StationStatus::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_now;
}

quint64 StationStatus::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_now.generation;
}

void StationStatus::reset()
{
    QMutexLocker lock(&m_mutex);
    const quint64 next = m_now.generation + 1;
    m_now = Snapshot();
    m_now.generation = next;
}

} // namespace varnel
