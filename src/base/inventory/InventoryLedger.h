#pragma once
// Keeps the inventory's daily figures of every instrument (inventory_day) as
// its reports are stored, so a page or an export reads a few rows per
// instrument and day instead of its history.
//
// It reads his_data in the order the rows were stored (by id), in chunks,
// feeds each instrument's RefillTracker and writes what changed, together
// with the trackers' state and the last id read, in one short transaction
// (the processing thread waits for that transaction's lock, so it is kept
// short: the chunk shrinks when a write took long). A database that already
// holds years of history is summed this way in the background from the
// first start on.
//
// An instrument is summed again from its whole history when a row of it was
// deleted (the trigger of his_data marks it in inventory_stale) or its refill
// threshold changed (new tank data). A failure (a database locked for longer
// than the busy wait, a full disk) is logged once; the figures go on from
// what was committed in the next cycle.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "inventory/RefillTracker.h"

namespace varnel {
class ErrorLog;
}

namespace varnel::inventory {

class InventoryLedger {
public:
    static constexpr int kCycleMs = 10000;
    static constexpr int kFirstChunkRows = 20000;
    static constexpr int kMostChunkRows = 200000;

    InventoryLedger(const QString& dbPath, ErrorLog* log);
    // Stops the thread, if started.
    ~InventoryLedger();
    InventoryLedger(const InventoryLedger&) = delete;
    InventoryLedger& operator=(const InventoryLedger&) = delete;

    // Reads the instruments' thresholds and marks, then sums the rows stored
    // since the last cycle and the instruments to be summed again, until
    // nothing is left or stop() is called. False when it failed (logged).
    bool runCycle();

    // Runs a cycle now and every `cycleMs` on a thread of its own, at a low
    // priority; stop() ends it (within one chunk).
    void start(int cycleMs = kCycleMs);
    void stop();

    // Rows read per chunk, fixed (tests make it small); by default it grows
    // and shrinks with the time a write takes.
    void setChunkRows(int rows) { m_chunkRows = m_maxChunkRows = rows; }

    // What the write transactions took: the longest hold of the write lock
    // and how many there were (benchmarks).
    double longestWriteMs() const { return m_longestWriteMs.load(); }
    qint64 writes() const { return m_writes.load(); }

private:
    class Writer;
    void load();
    void readMarks();
    // One chunk of new rows; false when there were none.
    bool sumNextRows();
    // Sums one instrument again from its whole history.
    void sumAgain(const QString& productId);
    void wrote(double ms);
    void fail(const QString& problem);

    QString m_dbPath;
    ErrorLog* m_log;
    bool m_loaded = false;
    qint64 m_fed = 0;  // his_data rows up to this id are in the figures
    std::map<QString, RefillTracker> m_trackers;
    std::map<QString, double> m_thresholds;  // of the instruments in realtime_data
    std::set<QString> m_again;
    int m_chunkRows = kFirstChunkRows;
    int m_maxChunkRows = kMostChunkRows;
    QString m_lastProblem;

    std::atomic<double> m_longestWriteMs{0};
    std::atomic<qint64> m_writes{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace varnel::inventory
