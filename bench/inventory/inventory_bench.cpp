// The inventory on a large history, timed as a scenario (no Google Benchmark:
// the fill runs once and takes minutes).
//
//   inventory_bench fill PROGRAM_DIR
//     Sums bin/data.db's whole history into the daily figures (the station's
//     first start after an upgrade) while another thread stores a report every
//     200 ms in a transaction of its own, as the processing thread does:
//     prints the rows summed, the time, the longest hold of the write lock by
//     the fill, and how long the reports waited for it.
//   inventory_bench reports PROGRAM_DIR SECONDS
//     The same reports for SECONDS without a fill: what their commits cost
//     on this disk anyway.
//   inventory_bench query PROGRAM_DIR DAYS [RUNS]
//     Times the inventory report of the last DAYS days up to the history's
//     last report, as the page reads it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/AppPaths.h"
#include "inventory/InventoryLedger.h"
#include "inventory/InventoryQuery.h"
#include "inventory/LocalDays.h"
#include "storage/SQLConn.h"
#include "storage/SchemaMigration.h"
#include "storage/SqliteConnection.h"

using namespace varnel;
using namespace varnel::inventory;

namespace {

qint64 scalar(const QString& sql)
{
    storage::SqliteConnection db(SQLConn::dbPath());
    const RecordList rows = db.run(sql, {});
    return rows.isEmpty() ? 0 : rows.first().cbegin().value().toLongLong();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// The processing thread's part: a report every 200 ms, each in its own
// write transaction (the station's default synchronous mode), timed from
// BEGIN IMMEDIATE to the end of COMMIT.
class ReportWriter {
public:
    ReportWriter()
        : m_thread([this] {
              storage::SqliteConnection db(SQLConn::dbPath());
              const qint64 t0 = scalar(QStringLiteral("SELECT max(time) FROM his_data"));
              for (int n = 1; !m_done.load(); ++n) {
                  QElapsedTimer timer;
                  timer.start();
                  try {
                      db.run(QStringLiteral("BEGIN IMMEDIATE"), {});
                      db.run(QStringLiteral("INSERT INTO his_data (product_id, quality, percent_status, time, "
                                            "create_time) VALUES ('201000000', 5000, 0, ?, ?)"),
                             {t0 + n, t0 + n});
                      db.run(QStringLiteral("COMMIT"), {});
                  } catch (const std::exception& e) {
                      QString ignored;
                      db.exec("ROLLBACK", &ignored);
                      ++m_failed;
                      std::printf("a report was not stored after %.0f ms: %s\n",
                                  static_cast<double>(timer.nsecsElapsed()) / 1e6, e.what());
                  }
                  m_waits.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
              }
          })
    {
    }
    void stop()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    void print(const char* what) const
    {
        const long slow = std::count_if(m_waits.begin(), m_waits.end(), [](double ms) { return ms > 50; });
        std::printf(
            "%s: %zu, their transaction p50 %.1f ms, p99 %.1f ms, max %.1f ms, over 50 ms: %ld, "
            "not stored: %d\n",
            what, m_waits.size(), percentile(m_waits, 0.5), percentile(m_waits, 0.99), percentile(m_waits, 1.0), slow,
            m_failed);
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<double> m_waits;
    int m_failed = 0;
    std::thread m_thread;
};

int fill()
{
    // As the station's start does: the daily figures' tables where they are missing.
    const storage::SchemaMigration::Outcome migrated = storage::SchemaMigration::migrate(SQLConn::dbPath());
    if (migrated.from != migrated.to)
        std::printf("schema version %d to %d\n", migrated.from, migrated.to);
    const qint64 rows = scalar(QStringLiteral("SELECT max(id) FROM his_data"));
    const qint64 fedBefore = scalar(QStringLiteral("SELECT coalesce(max(fed_id), 0) FROM inventory_progress"));
    std::printf("history up to id %lld, summed up to %lld\n", static_cast<long long>(rows),
                static_cast<long long>(fedBefore));
    std::fflush(stdout);

    ReportWriter reports;
    InventoryLedger ledger(SQLConn::dbPath(), nullptr);
    QElapsedTimer timer;
    timer.start();
    const bool ok = ledger.runCycle();
    const double seconds = static_cast<double>(timer.elapsed()) / 1000;
    reports.stop();
    const qint64 fed = scalar(QStringLiteral("SELECT fed_id FROM inventory_progress"));
    std::printf(
        "fill %s: %lld rows in %.1f s (%.0f rows/s), %lld write transactions, longest lock hold %.1f ms, "
        "%lld over %.0f ms\n",
        ok ? "done" : "FAILED", static_cast<long long>(fed - fedBefore), seconds,
        static_cast<double>(fed - fedBefore) / std::max(seconds, 0.001), static_cast<long long>(ledger.writes()),
        ledger.longestWriteMs(), static_cast<long long>(ledger.slowWrites()), InventoryLedger::kSlowWriteMs);
    reports.print("reports stored meanwhile");
    return ok ? 0 : 1;
}

// The same reports without a fill: what a commit costs on this disk anyway.
int reportsAlone(int seconds)
{
    ReportWriter reports;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    reports.stop();
    reports.print("reports alone");
    return 0;
}

int query(int days, int runs)
{
    const qint64 last = scalar(QStringLiteral("SELECT max(time) FROM his_data"));
    LocalDays local;
    const qint64 toDay = local.dayOf(last);
    const Period period{toDay - days + 1, toDay, last};
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QString why;
        const std::optional<InventoryReport> report = InventoryQuery::run(period, InventoryQuery::kPage, &why);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!report) {
            std::printf("query failed: %s\n", qPrintable(why));
            return 1;
        }
        int dayLines = 0;
        for (const TankInventory& t : report->tanks)
            dayLines += t.inventory.days.size();
        std::printf("query of %d days: %.1f ms, %d tanks, %d pending, %d day lines\n", days, ms,
                    static_cast<int>(report->tanks.size()), report->pending, dayLines);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || (args[1] != "fill" && args[1] != "query" && args[1] != "reports")) {
        std::fprintf(stderr,
                     "usage: %s fill PROGRAM_DIR | reports PROGRAM_DIR SECONDS | query PROGRAM_DIR DAYS [RUNS]\n",
                     argv[0]);
        return 2;
    }
    AppPaths::setProgramDir(args[2]);
    try {
        if (args[1] == "fill")
            return fill();
        if (args[1] == "reports")
            return reportsAlone(args.value(3, "60").toInt());
        return query(args.value(3, "30").toInt(), args.value(4, "3").toInt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
