#include "processing/StorageHealth.h"

#include "common/StationStatus.h"
#include "log/ErrorLog.h"

namespace varnel {

void StorageHealth::failed(const storage::StoreFailure& failure, std::size_t kept, qint64 nowMs)
{
    const bool starts = !m_failing;
    m_failure = failure;
    if (starts) {
        m_failing = true;
        m_storedSinceStart = 0;
        m_lastLineMs = nowMs;
        VARNEL_ERRLOG(m_errlog, QStringLiteral("database write failed: %1; reports are kept and stored once it works")
                                    .arg(failure.message));
    }
    publish(kept);
}

void StorageHealth::keptDone(bool stored, std::size_t kept)
{
    if (stored)
        ++m_storedSinceStart;
    if (m_failing && kept == 0) {
        m_failing = false;
        VARNEL_ERRLOG(m_errlog,
                      QStringLiteral("database write works again: %1 kept reports stored").arg(m_storedSinceStart));
    }
}

void StorageHealth::dropped(std::size_t count, std::size_t budgetBytes, qint64 nowMs)
{
    m_droppedUntold += count;
    m_budgetBytes = budgetBytes;
    if (!m_droppedBefore) {
        // The first loss is told at once; later ones gather for a minute.
        m_droppedBefore = true;
        m_lastDropLineMs = nowMs - kLineIntervalMs;
    }
    tellDropped(nowMs);
}

void StorageHealth::tellDropped(qint64 nowMs)
{
    if (m_droppedUntold == 0 || nowMs - m_lastDropLineMs < kLineIntervalMs)
        return;
    VARNEL_ERRLOG(m_errlog, QStringLiteral("kept reports over their budget of %1 MiB: %2 oldest dropped")
                                .arg(m_budgetBytes >> 20)
                                .arg(m_droppedUntold));
    m_droppedUntold = 0;
    m_lastDropLineMs = nowMs;
}

void StorageHealth::tick(std::size_t kept, qint64 nowMs)
{
    tellDropped(nowMs);
    if (m_failing && nowMs - m_lastLineMs >= kLineIntervalMs) {
        VARNEL_ERRLOG(
            m_errlog,
            QStringLiteral("database write still failing: %1; %2 reports kept").arg(m_failure.message).arg(kept));
        m_lastLineMs = nowMs;
    }
    publish(kept);
}

void StorageHealth::publish(std::size_t kept) const
{
    StationStatus::Storage s;
    s.failing = m_failing;
    if (m_failing) {
        s.reason = m_failure.reason();
        s.kept = qint64(kept);
    }
    StationStatus::instance().setStorage(s);
}

} // namespace varnel
