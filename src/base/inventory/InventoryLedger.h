#pragma once
// Keeps the inventory's daily figures of every instrument (inventory_day) as
// its reports are stored, so a page or an export reads a few rows per
// instrument and day instead of its history.
//
// It reads his_data in the order the rows were stored (by id), in chunks,
// feeds each instrument's RefillTracker and writes what changed with the
// trackers' state, a few instruments per transaction: the processing thread
// waits for each one's lock, so a write that took long makes the next ones
// smaller. Each instrument's state names the last row in its figures, the
// progress row the last one in every instrument's, so a write cut short (a
// failure, kill -9) is neither lost nor counted twice. A database that
// already holds years of history is summed this way in the background from
// the first start on.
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
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "inventory/RefillTracker.h"

namespace varnel {
class ErrorLog;
}

namespace varnel::storage {
class SqliteConnection;
}

namespace varnel::inventory {

class InventoryLedger {
public:
    static constexpr int kCycleMs = 10000;
    static constexpr int kChunkRows = 500000;
    static constexpr int kInstrumentsPerWrite = 100;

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

    // Rows read per chunk and instruments written per transaction at most
    // (tests make them small); the latter shrinks while writes take long.
    void setChunkRows(int rows) { m_chunkRows = rows; }
    void setInstrumentsPerWrite(int instruments) { m_perWrite = m_mostPerWrite = instruments; }

    // What the write transactions took: the longest hold of the write lock
    // and how many there were (benchmarks).
    double longestWriteMs() const { return m_longestWriteMs.load(); }
    qint64 writes() const { return m_writes.load(); }
    static constexpr double kSlowWriteMs = 50;
    qint64 slowWrites() const { return m_slowWrites.load(); }

private:
    class Writer;
    struct Kept {
        RefillTracker tracker;
        qint64 fed; // the instrument's rows up to this id are in its figures
    };
    void load();
    void readMarks();
    // One chunk of new rows; false when there were none.
    bool sumNextRows();
    // Writes the changes of `productIds` (at most m_perWrite per
    // transaction), each instrument's figures then up to `fed`; the last
    // transaction also moves the progress there when `progress` is set.
    void write(const std::vector<QString>& productIds, qint64 fed, bool progress);
    // Sums one instrument again from its whole history.
    void sumAgain(const QString& productId);
    Kept& keptFor(const QString& productId);
    void wrote(double ms);
    void fail(const QString& problem);

    QString m_dbPath;
    ErrorLog* m_log;
    bool m_loaded = false;
    qint64 m_fed = 0; // every instrument's rows up to this id are in its figures
    std::map<QString, Kept> m_trackers;
    std::map<QString, double> m_thresholds; // of the instruments in realtime_data
    std::set<QString> m_again;
    int m_chunkRows = kChunkRows;
    int m_perWrite = kInstrumentsPerWrite;
    int m_mostPerWrite = kInstrumentsPerWrite;
    QString m_lastProblem;

    std::unique_ptr<storage::SqliteConnection> m_writeDb; // the transactions' own
    std::atomic<double> m_longestWriteMs{0};
    std::atomic<qint64> m_writes{0};
    std::atomic<qint64> m_slowWrites{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace varnel::inventory
