#include "inventory/InventoryLedger.h"

#include <QElapsedTimer>
#include <QStringList>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/VarnelError.h"
#include "inventory/TankLimits.h"
#include "log/ErrorLog.h"
#include "storage/SqliteConnection.h"

namespace varnel::inventory {

namespace {

using storage::SqliteConnection;

// Rows of one INSERT: well below SQLite's limit of bound values.
constexpr int kRowsPerInsert = 100;
// A write should hold the lock for less than this; a longer one halves the
// instruments of the next, shorter ones bring them back slowly.
constexpr double kWriteGoalMs = 20;
constexpr int kLeastPerWrite = 10;

// Below the processing and link threads, which keep the station's reports.
constexpr int kNiceness = 10;

const QString kDayColumns = QStringLiteral(
    "INSERT INTO inventory_day (product_id, day, opening, closing, fall, refill_rise, refills, refilled) "
    "VALUES ");
// Changes add up to what is stored; a later closing replaces the stored one.
const QString kDayUpsert = QStringLiteral(
    " ON CONFLICT (product_id, day) DO UPDATE SET opening = coalesce(inventory_day.opening, excluded.opening), "
    "closing = coalesce(excluded.closing, inventory_day.closing), fall = inventory_day.fall + excluded.fall, "
    "refill_rise = inventory_day.refill_rise + excluded.refill_rise, "
    "refills = inventory_day.refills + excluded.refills, refilled = inventory_day.refilled + excluded.refilled");
const QString kStateColumns = QStringLiteral(
    "INSERT INTO inventory_state (product_id, threshold, carry, fed_id) VALUES ");
const QString kStateUpsert = QStringLiteral(
    " ON CONFLICT (product_id) DO UPDATE SET threshold = excluded.threshold, carry = excluded.carry, "
    "fed_id = excluded.fed_id");

QVariant optional(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant();
}

// `values` holds rows of `columns` values each; one statement per kRowsPerInsert rows.
void insertRows(SqliteConnection& db, const QString& head, int columns, const QVariantList& values, const QString& tail)
{
    const QString row = QStringLiteral("(") + QStringLiteral("?,").repeated(columns - 1) + QStringLiteral("?)");
    const int rows = values.size() / columns;
    for (int first = 0; first < rows; first += kRowsPerInsert) {
        const int n = std::min(kRowsPerInsert, rows - first);
        QStringList placeholders;
        for (int i = 0; i < n; ++i)
            placeholders << row;
        db.run(head + placeholders.join(QLatin1Char(',')) + tail, values.mid(first * columns, n * columns));
    }
}

void lowerThreadPriority()
{
    // Linux gives each thread its own nice value.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
}

} // namespace

// One write transaction on the ledger's connection, timed from the lock
// taken to the commit.
class InventoryLedger::Writer {
public:
    explicit Writer(SqliteConnection& db) : m_db(db)
    {
        m_db.run(QStringLiteral("BEGIN IMMEDIATE"), {});
        m_held.start();
    }
    ~Writer()
    {
        if (!m_done) {
            QString ignored;
            m_db.exec("ROLLBACK", &ignored);
        }
    }

    SqliteConnection& db() { return m_db; }

    void addDays(const QString& productId, const Days& days)
    {
        QVariantList values;
        for (const auto& [day, f] : days)
            values << productId << day << optional(f.opening) << optional(f.closing) << f.fall << f.refillRise
                   << f.refills << f.refilled;
        insertRows(m_db, kDayColumns, 8, values, kDayUpsert);
    }

    void setStates(const QVariantList& values) { insertRows(m_db, kStateColumns, 4, values, kStateUpsert); }

    void setFed(qint64 id)
    {
        m_db.run(QStringLiteral("INSERT INTO inventory_progress (id, fed_id) VALUES (1, ?) "
                                "ON CONFLICT (id) DO UPDATE SET fed_id = excluded.fed_id"),
                 {id});
    }

    // Milliseconds the lock was held.
    double commit()
    {
        m_db.run(QStringLiteral("COMMIT"), {});
        m_done = true;
        return static_cast<double>(m_held.nsecsElapsed()) / 1e6;
    }

private:
    SqliteConnection& m_db;
    QElapsedTimer m_held;
    bool m_done = false;
};

InventoryLedger::InventoryLedger(const QString& dbPath, ErrorLog* log) : m_dbPath(dbPath), m_log(log) {}

InventoryLedger::~InventoryLedger()
{
    stop();
}

void InventoryLedger::load()
{
    m_trackers.clear();
    m_again.clear();
    m_writeDb = std::make_unique<SqliteConnection>(m_dbPath);
    // Figures derived from the history: a power cut may take the last
    // commits back (to be summed again), never half of one, and the lock is
    // not held while the disk syncs. Each commit is followed by a checkpoint.
    m_writeDb->run(QStringLiteral("PRAGMA synchronous = NORMAL"), {});
    m_writeDb->run(QStringLiteral("PRAGMA wal_autocheckpoint = 0"), {});
    SqliteConnection db(m_dbPath);
    const RecordList progress = db.run(QStringLiteral("SELECT fed_id FROM inventory_progress WHERE id = 1"), {});
    m_fed = progress.isEmpty() ? 0 : progress.first().value(QStringLiteral("fed_id")).toLongLong();
    db.each(QStringLiteral("SELECT product_id, threshold, carry, fed_id FROM inventory_state"), {},
            [this](const Record& r) {
                const QString pid = r.value(QStringLiteral("product_id")).toString();
                const double threshold = r.value(QStringLiteral("threshold")).toDouble();
                try {
                    m_trackers.emplace(
                        pid, Kept{RefillTracker::resume(threshold, r.value(QStringLiteral("carry")).toString()),
                                  r.value(QStringLiteral("fed_id")).toLongLong()});
                } catch (const VarnelError& e) {
                    VARNEL_ERRLOG(m_log, QStringLiteral("inventory of %1 is summed again: %2").arg(pid, e.message()));
                    m_again.insert(pid);
                }
                return true;
            });
    m_loaded = true;
}

InventoryLedger::Kept& InventoryLedger::keptFor(const QString& productId)
{
    auto it = m_trackers.find(productId);
    if (it == m_trackers.end()) {
        const auto t = m_thresholds.find(productId);
        const double threshold = t != m_thresholds.end() ? t->second : TankLimits::kLeastRefill;
        it = m_trackers.emplace(productId, Kept{RefillTracker(threshold), m_fed}).first;
    }
    return it->second;
}

void InventoryLedger::readMarks()
{
    SqliteConnection db(m_dbPath);
    m_thresholds.clear();
    db.each(QStringLiteral("SELECT product_id, vessel_type, vessel_diameter, nominal_volume, media, user_density, "
                           "liquid_alarm FROM realtime_data"),
            {}, [this](const Record& r) {
                m_thresholds[r.value(QStringLiteral("product_id")).toString()] = TankLimits::of(r).refillThreshold;
                return true;
            });
    for (const auto& [pid, kept] : m_trackers) {
        const auto t = m_thresholds.find(pid);
        if (t != m_thresholds.end() && t->second != kept.tracker.threshold())
            m_again.insert(pid);
    }
    db.each(QStringLiteral("SELECT product_id FROM inventory_stale"), {}, [this](const Record& r) {
        m_again.insert(r.value(QStringLiteral("product_id")).toString());
        return true;
    });
    // An instrument without a tracker has had no valid weight so far (a tank
    // without its data): its empty figures are current as well.
    std::vector<QString> fresh;
    for (const auto& [pid, threshold] : m_thresholds) {
        if (!m_trackers.count(pid) && !m_again.count(pid)) {
            keptFor(pid);
            fresh.push_back(pid);
        }
    }
    write(fresh, m_fed, false);
}

void InventoryLedger::write(const std::vector<QString>& productIds, qint64 fed, bool progress)
{
    if (productIds.empty() && !progress)
        return;
    size_t next = 0;
    do {
        const size_t end = std::min(productIds.size(), next + static_cast<size_t>(m_perWrite));
        Writer w(*m_writeDb);
        QVariantList states;
        for (size_t i = next; i < end; ++i) {
            Kept& kept = m_trackers.at(productIds[i]);
            w.addDays(productIds[i], kept.tracker.takeChanges());
            states << productIds[i] << kept.tracker.threshold() << kept.tracker.carry() << fed;
        }
        if (!states.isEmpty())
            w.setStates(states);
        if (progress && end == productIds.size())
            w.setFed(fed);
        const double ms = w.commit();
        wrote(ms);
        for (size_t i = next; i < end; ++i)
            m_trackers.at(productIds[i]).fed = fed;
        // The pages written go to the database file now, the lock given back,
        // so that no report's commit has to copy them.
        m_writeDb->run(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {});
        // The next transaction as large as keeps a write short.
        if (ms > kWriteGoalMs)
            m_perWrite = std::max(std::min(kLeastPerWrite, m_mostPerWrite), m_perWrite / 2);
        else if (ms < kWriteGoalMs / 4)
            m_perWrite = std::min(m_mostPerWrite, m_perWrite + m_perWrite / 4 + 1);
        next = end;
    } while (next < productIds.size());
}

bool InventoryLedger::sumNextRows()
{
    std::set<QString> touched;
    qint64 last = m_fed;
    {
        // Fed in memory first; a failed write makes the next cycle load what was committed.
        SqliteConnection db(m_dbPath);
        db.each(QStringLiteral("SELECT id, product_id, quality, time FROM his_data "
                               "WHERE id > ? AND quality >= 0 AND time IS NOT NULL ORDER BY id LIMIT ?"),
                {m_fed, m_chunkRows}, [&](const Record& r) {
                    last = r.value(QStringLiteral("id")).toLongLong();
                    const QString pid = r.value(QStringLiteral("product_id")).toString();
                    // One whose state could not be read is summed again from its history.
                    if (!m_trackers.count(pid) && m_again.count(pid))
                        return true;
                    Kept& kept = keptFor(pid);
                    if (last <= kept.fed)
                        return true; // in its figures already (a chunk cut short)
                    touched.insert(pid);
                    kept.tracker.feed(r.value(QStringLiteral("time")).toLongLong(),
                                      r.value(QStringLiteral("quality")).toDouble());
                    return true;
                });
    }
    if (last == m_fed)
        return false;
    write(std::vector<QString>(touched.begin(), touched.end()), last, true);
    m_fed = last;
    return true;
}

void InventoryLedger::sumAgain(const QString& productId)
{
    {
        Writer w(*m_writeDb);
        w.db().run(QStringLiteral("DELETE FROM inventory_stale WHERE product_id = ?"), {productId});
        wrote(w.commit());
    }
    const auto t = m_thresholds.find(productId);
    RefillTracker tracker(t != m_thresholds.end() ? t->second : TankLimits::kLeastRefill);
    {
        // "+id": the instrument's index, not a walk through every row by id.
        SqliteConnection db(m_dbPath);
        db.each(QStringLiteral("SELECT quality, time FROM his_data WHERE product_id = ? AND +id <= ? "
                               "AND quality >= 0 AND time IS NOT NULL ORDER BY id"),
                {productId, m_fed}, [&tracker](const Record& r) {
                    tracker.feed(r.value(QStringLiteral("time")).toLongLong(),
                                 r.value(QStringLiteral("quality")).toDouble());
                    return true;
                });
    }
    Writer w(*m_writeDb);
    // A row deleted while the history was read: summed again next cycle.
    if (!w.db()
             .run(QStringLiteral("SELECT 1 AS marked FROM inventory_stale WHERE product_id = ?"), {productId})
             .isEmpty())
        return;
    w.db().run(QStringLiteral("DELETE FROM inventory_day WHERE product_id = ?"), {productId});
    w.addDays(productId, tracker.takeChanges());
    w.setStates({productId, tracker.threshold(), tracker.carry(), m_fed});
    wrote(w.commit());
    m_trackers.insert_or_assign(productId, Kept{std::move(tracker), m_fed});
}

void InventoryLedger::wrote(double ms)
{
    m_writes.fetch_add(1);
    if (ms > kSlowWriteMs)
        m_slowWrites.fetch_add(1);
    if (ms > m_longestWriteMs.load())
        m_longestWriteMs.store(ms);
}

void InventoryLedger::fail(const QString& problem)
{
    m_loaded = false;
    m_writeDb.reset();
    if (problem != m_lastProblem)
        VARNEL_ERRLOG(m_log, QStringLiteral("inventory figures not kept up: %1").arg(problem));
    m_lastProblem = problem;
}

bool InventoryLedger::runCycle()
{
    try {
        if (!m_loaded)
            load();
        readMarks();
        while (!m_stop.load()) {
            if (sumNextRows())
                continue;
            if (m_again.empty())
                break;
            const QString pid = *m_again.begin();
            m_again.erase(m_again.begin());
            sumAgain(pid);
        }
        if (!m_lastProblem.isEmpty()) {
            VARNEL_ERRLOG(m_log, QStringLiteral("inventory figures kept up again"));
            m_lastProblem.clear();
        }
        return true;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    return false;
}

void InventoryLedger::start(int cycleMs)
{
    if (m_thread.joinable())
        return;
    m_stop.store(false);
    m_thread = std::thread([this, cycleMs] {
        lowerThreadPriority();
        while (!m_stop.load()) {
            runCycle();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(cycleMs), [this] { return m_stop.load(); });
        }
    });
}

void InventoryLedger::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace varnel::inventory
