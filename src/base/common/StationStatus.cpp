#include "common/StationStatus.h"

#include <QMutexLocker>
#include <algorithm>
#include <chrono>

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

qint64 StationStatus::steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void StationStatus::setSerial(const Serial& serial)
{
    const bool opens = serial.open;
    QMutexLocker lock(&m_mutex);
    if (same(m_now.serial, serial))
        return;
    // A port that opens starts its silence count afresh.
    if (opens && !m_now.serial.open)
        m_now.openedSteadyMs = steadyNowMs();
    m_now.serial = serial;
    ++m_now.generation;
}

void StationStatus::noteFrame(qint64 wallMs, qint64 steadyMs)
{
    QMutexLocker lock(&m_mutex);
    m_now.lastFrameMs = wallMs;
    m_now.lastFrameSteadyMs = steadyMs;
}

void StationStatus::setShortestInterval(qint64 seconds)
{
    QMutexLocker lock(&m_mutex);
    if (m_now.shortestIntervalS == seconds)
        return;
    m_now.shortestIntervalS = seconds;
    ++m_now.generation;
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

void StationStatus::noteCloudAnswer(bool answered)
{
    QMutexLocker lock(&m_mutex);
    if (m_now.cloud.known && m_now.cloud.ok == answered)
        return;
    m_now.cloud.known = true;
    m_now.cloud.ok = answered;
    ++m_now.generation;
}

void StationStatus::addCloudPending(qint64 delta)
{
    QMutexLocker lock(&m_mutex);
    const qint64 next = std::max<qint64>(0, m_now.cloud.pending + delta);
    if (next == m_now.cloud.pending)
        return;
    m_now.cloud.pending = next;
    ++m_now.generation;
}

void StationStatus::setCloudPending(qint64 pending)
{
    QMutexLocker lock(&m_mutex);
    if (m_now.cloud.pending == pending)
        return;
    m_now.cloud.pending = pending;
    ++m_now.generation;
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
