// Times the page queries and getDownConfig on a database holding a year of
// reports of a fleet (by default 200 instruments, 10,000,000 his_data rows,
// about 2 % alarm rows), and prints the query plan of every statement they run.
//
//   storage_bench [--instruments N] [--rows N] [--span-days N] [--dir PATH] [benchmark options]
//
// The database is generated once (one transaction, one prepared statement,
// indexes built afterwards) into the folder (by default in the build tree)
// and reused by later runs with the same options; HistoryDatabase.h has the
// details. VARNEL_BENCH_ROWS still sets the rows for a quick run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>

#include "HistoryDatabase.h"
#include "common/AppPaths.h"
#include "common/Clock.h"
#include "storage/DBSqlHandle.h"
#include "storage/SQLConn.h"
#include "storage/SchemaMigration.h"
#include "storage/SqliteConnection.h"
#include "storage/StorageClock.h"

namespace {

const QString kSearch = QStringLiteral("储罐12"); // ten instruments (储罐120 .. 储罐129) of a fleet of 130 or more
const QString kHistoryPid = QStringLiteral("201000042");
const QString kQueuePid = QStringLiteral("201000007");

// Statements seen while one operation ran, for the plans.
QMutex g_seenMutex;
QList<QPair<QString, QVariantList>> g_seen;
void observe(const QString& sql, const QVariantList& binds)
{
    QMutexLocker lock(&g_seenMutex);
    g_seen.append({sql, binds});
}

void explain(const char* title, const std::function<void()>& operation, const QString& dbPath)
{
    g_seen.clear();
    varnel::storage::setStatementObserver(&observe);
    operation();
    varnel::storage::setStatementObserver(nullptr);
    std::printf("== %s\n", title);
    varnel::storage::SqliteConnection db(dbPath);
    for (const auto& [sql, binds] : g_seen) {
        std::printf("  %s\n", sql.toUtf8().constData());
        if (sql.startsWith(QLatin1String("SELECT name, type FROM pragma")))
            continue;
        for (const varnel::Record& row : db.run(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, binds))
            std::printf("    | %s\n", row.value(QStringLiteral("detail")).toString().toUtf8().constData());
    }
}

varnel::ManualClock* g_clock = nullptr;

void BM_AlarmListPage1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), {}, {}, {}));
}
void BM_AlarmListPage1NameSearch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), kSearch, {}, {}));
}
// "20" is in every product id: the search narrows to nothing.
void BM_AlarmListPage1SearchMatchingAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), QStringLiteral("20"), {}, {}));
}
void BM_AlarmListAll30Days(benchmark::State& state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        const auto r = varnel::SQLConn::device_alarm_list(varnel::PageSelector::allRows(), {}, {}, {});
        rows = r ? r->value(QStringLiteral("list")).toList().size() : -1;
    }
    state.counters["rows"] = static_cast<double>(rows);
}
void BM_DeviceHistoryPage1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            varnel::SQLConn::device_history_list(varnel::PageSelector::number(1), kHistoryPid, {}, {}));
}
void BM_GetDownConfig3Pending(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(varnel::DBSqlHandle::getDownConfig(kQueuePid));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const varnel::bench::HistoryShape shape = varnel::bench::historyShape(argc, argv,
                                                                          QStringLiteral(VARNEL_BENCH_CACHE));
    const QString dbPath = shape.dbPath();
    const qint64 end = varnel::bench::ensureDatabase(shape);
    varnel::AppPaths::setProgramDir(shape.folder);
    // A database made by an older version gets the indexes the queries expect,
    // as the station's start gives them: timed, since the start waits for it.
    QElapsedTimer migration;
    migration.start();
    const auto migrated = varnel::storage::SchemaMigration::migrate(dbPath);
    if (migrated.to != migrated.from)
        std::printf("migrated from schema version %d to %d in %.1f s\n", migrated.from, migrated.to,
                    migration.elapsed() / 1000.0);
    std::printf("%d instruments, %lld rows over %lld days in %s\n", shape.instruments,
                static_cast<long long>(shape.rows), static_cast<long long>(shape.spanDays), qPrintable(dbPath));
    // Queries see the time the cached year ends, whenever they run.
    varnel::ManualClock clock(end * 1000);
    g_clock = &clock;
    varnel::storage::setClock(&clock);

    // Three pending entries for one instrument (the oldest is delivered).
    varnel::SQLConn::insertOrUpdateOne(QStringLiteral("DELETE FROM device_config_log WHERE product_id = ?"),
                                       {kQueuePid});
    for (const auto& [uri, col, val] :
         {std::tuple{"s0", "dataup_interval", "600"}, std::tuple{"l6", "liquid_alarm", "10,90"},
          std::tuple{"p4", "pressure_alarm", "0.10,1.60"}})
        varnel::DBSqlHandle::inserConfigLog(
            {varnel::Record{{"product_id", kQueuePid}, {"uri", uri}, {"col_name", col}, {"val", val}}});

    explain(
        "device_alarm_list page 1, no search",
        [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), {}, {}, {}); }, dbPath);
    explain(
        "device_alarm_list page 1, name search",
        [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), kSearch, {}, {}); }, dbPath);
    explain(
        "device_alarm_list all, 30 days",
        [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::allRows(), {}, {}, {}); }, dbPath);
    explain(
        "device_history_list page 1",
        [] { varnel::SQLConn::device_history_list(varnel::PageSelector::number(1), kHistoryPid, {}, {}); }, dbPath);
    explain(
        "getDownConfig, 3 pending", [] { varnel::DBSqlHandle::getDownConfig(kQueuePid); }, dbPath);
    std::fflush(stdout);

    for (auto* b : {benchmark::RegisterBenchmark("device_alarm_list/page1", BM_AlarmListPage1),
                    benchmark::RegisterBenchmark("device_alarm_list/page1_name_search", BM_AlarmListPage1NameSearch),
                    benchmark::RegisterBenchmark("device_alarm_list/page1_search_matching_all",
                                                 BM_AlarmListPage1SearchMatchingAll),
                    benchmark::RegisterBenchmark("device_alarm_list/all_30_days", BM_AlarmListAll30Days),
                    benchmark::RegisterBenchmark("device_history_list/page1", BM_DeviceHistoryPage1),
                    benchmark::RegisterBenchmark("getDownConfig/3_pending", BM_GetDownConfig3Pending)})
        b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
