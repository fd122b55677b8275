#pragma once
// How storing the reports goes, told once rather than with every attempt:
// one error-log line when storing starts to fail (with SQLite's text), one a
// minute while it lasts with the number of kept reports, and one when the
// last kept report is stored; the same state goes to the station status for
// the head bar. Reports dropped because the keep is full are counted and
// told at once, then at most once a minute.
#include <QString>
#include <QtGlobal>
#include <cstddef>

#include "storage/StoreFailure.h"

namespace varnel {

class ErrorLog;

class StorageHealth {
public:
    static constexpr qint64 kLineIntervalMs = 60000;

    explicit StorageHealth(ErrorLog* errlog) : m_errlog(errlog) {}

    // A report could not be stored for `failure` and is kept.
    void failed(const storage::StoreFailure& failure, std::size_t kept, qint64 nowMs);
    // A kept report left the keep, stored or (a fault of its own) dropped;
    // `kept` are left.
    void keptDone(bool stored, std::size_t kept);
    // The keep dropped `count` of its oldest reports.
    void dropped(std::size_t count, std::size_t budgetBytes, qint64 nowMs);
    // Once a cycle: the lines that are due, and the status.
    void tick(std::size_t kept, qint64 nowMs);

    bool failing() const { return m_failing; }

private:
    void tellDropped(qint64 nowMs);
    void publish(std::size_t kept) const;

    ErrorLog* m_errlog;
    bool m_failing = false;
    storage::StoreFailure m_failure;
    qint64 m_lastLineMs = 0;
    std::size_t m_storedSinceStart = 0;
    std::size_t m_droppedUntold = 0;
    std::size_t m_budgetBytes = 0;
    qint64 m_lastDropLineMs = 0;
    bool m_droppedBefore = false;
};

} // namespace varnel
