// Times the page queries and getDownConfig on a database holding a year of
// reports of 200 instruments (10,000,000 his_data rows, about 2 % alarm rows),
// and prints the query plan of every statement they run.
//
// The database is generated once (one transaction, one prepared statement,
// indexes built afterwards) into the build tree and reused by later runs;
// delete the cache folder to generate it again. Set VARNEL_BENCH_ROWS to use
// fewer rows for a quick run (cached under its own name).
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <tuple>

#include "common/AppPaths.h"
#include "common/Clock.h"
#include "storage/DBSqlHandle.h"
#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"
#include "storage/StorageClock.h"

namespace {

constexpr int kInstruments = 200;
constexpr qint64 kYear = 365LL * 24 * 3600;
const QString kSearch = QStringLiteral("储罐12");  // ten instruments: 储罐120 .. 储罐129
const QString kHistoryPid = QStringLiteral("201000042");
const QString kQueuePid = QStringLiteral("201000007");

qint64 rowCount()
{
    const char* env = std::getenv("VARNEL_BENCH_ROWS");
    return env ? std::atoll(env) : 10000000LL;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const QByteArray& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", err, sql.left(200).constData());
        std::exit(1);
    }
}

QByteArray readFile(const char* path)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return f.readAll();
}

QString productId(int i)
{
    return QStringLiteral("20%1").arg(1000000 + i);
}

// Builds the database at `path` with `rows` history rows ending at `end`.
void generate(const QString& path, qint64 rows, qint64 end)
{
    const QString tmp = path + QStringLiteral(".tmp");
    for (const char* s : {"", "-wal", "-shm", "-journal"})
        QFile::remove(tmp + QLatin1String(s));
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(tmp).constData(), &db), db, "open");
    const QByteArray schema = readFile(VARNEL_SCHEMA_SQL);
    exec(db, schema);
    exec(db, readFile(VARNEL_CATALOGUE_SQL));

    // Load first, index afterwards: the indexes of the schema are dropped and rebuilt.
    QStringList indexes;
    const QRegularExpression createIndex(QStringLiteral("CREATE (UNIQUE )?INDEX (his_data\\w*) ON[^;]*;"),
                                         QRegularExpression::DotMatchesEverythingOption);
    auto it = createIndex.globalMatch(QString::fromUtf8(schema));
    while (it.hasNext()) {
        const auto m = it.next();
        indexes << m.captured(0);
        exec(db, QStringLiteral("DROP INDEX %1").arg(m.captured(2)).toUtf8());
    }
    // The bulk load bypasses the WAL; the shipped mode is restored at the end.
    exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN");

    sqlite3_stmt* rt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO realtime_data (product_id, device_name, signal, percent, percent_status, "
                             "pressure, pressure_status, temperature, temperature_status, vessel_type, media, "
                             "update_time) VALUES (?, ?, 150, 50.0, 0, 0.8, 0, -150.0, 0, 0, 0, ?)",
                             -1, &rt, nullptr),
          db, "prepare realtime");
    for (int i = 0; i < kInstruments; ++i) {
        const QByteArray pid = productId(i).toUtf8();
        const QByteArray name = QStringLiteral("储罐%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(rt, 1, pid.constData(), pid.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(rt, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(rt, 3, end);
        check(sqlite3_step(rt), db, "insert realtime");
        sqlite3_reset(rt);
    }
    sqlite3_finalize(rt);

    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO his_data (id, product_id, percent, percent_status, quality, quality_status, "
                             "pressure, pressure_status, temperature, temperature_status, liquid_height, "
                             "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time) "
                             "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, '0,0,1', ?, '121.47', '31.23', 0.0, ?, ?, ?)",
                             -1, &st, nullptr),
          db, "prepare his_data");
    QByteArray pids[kInstruments];
    for (int i = 0; i < kInstruments; ++i)
        pids[i] = productId(i).toUtf8();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const qint64 start = end - kYear;
    for (qint64 n = 0; n < rows; ++n) {
        // Reports arrive in time order, spread evenly over the year and the instruments.
        const qint64 t = start + (n * kYear) / rows;
        const int inst = static_cast<int>(n % kInstruments);
        const bool alarm = unit(rng) < 0.02;
        const int which = static_cast<int>(n % 3);
        sqlite3_bind_int64(st, 1, n + 1);
        sqlite3_bind_text(st, 2, pids[inst].constData(), pids[inst].size(), SQLITE_STATIC);
        sqlite3_bind_double(st, 3, 20.0 + unit(rng) * 70.0);
        sqlite3_bind_int(st, 4, alarm && which == 0 ? 2 : 0);
        sqlite3_bind_double(st, 5, 1000.0 + unit(rng) * 9000.0);
        sqlite3_bind_double(st, 6, 0.2 + unit(rng));
        sqlite3_bind_int(st, 7, alarm && which == 1 ? 1 : 0);
        sqlite3_bind_double(st, 8, -160.0 + unit(rng) * 10.0);
        sqlite3_bind_int(st, 9, alarm && which == 2 ? 132 : (n % 7 == 0 ? 4 : 0));
        sqlite3_bind_int(st, 10, 100 + static_cast<int>(n % 50));
        sqlite3_bind_int(st, 11, static_cast<int>(n & 0xFFFF));
        sqlite3_bind_int(st, 12, 100 + static_cast<int>(n % 100));
        sqlite3_bind_int64(st, 13, t);
        sqlite3_bind_int64(st, 14, t);
        check(sqlite3_step(st), db, "insert his_data");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    for (const QString& index : indexes)
        exec(db, index.toUtf8());
    // No ANALYZE: the shipped database has no statistics, so the planner here
    // must choose as it will on site.
    exec(db, QStringLiteral("CREATE TABLE bench_meta (rows int8, end_time int8); "
                            "INSERT INTO bench_meta VALUES (%1, %2); COMMIT; PRAGMA journal_mode = WAL;")
                 .arg(rows)
                 .arg(end)
                 .toUtf8());
    sqlite3_close(db);
    QFile::remove(path);
    QFile::rename(tmp, path);
}

// The end of the cached year, or 0 when the cache does not hold `rows` rows.
qint64 cachedEnd(const QString& path, qint64 rows)
{
    if (!QFile::exists(path))
        return 0;
    sqlite3* db = nullptr;
    qint64 end = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rows, end_time FROM bench_meta", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == rows)
            end = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return end;
}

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
        benchmark::DoNotOptimize(varnel::SQLConn::device_history_list(varnel::PageSelector::number(1), kHistoryPid, {}, {}));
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
    const qint64 rows = rowCount();
    const QString dir = QStringLiteral(VARNEL_BENCH_CACHE "/%1").arg(rows);
    QDir().mkpath(dir + QStringLiteral("/bin"));
    const QString dbPath = dir + QStringLiteral("/bin/data.db");
    qint64 end = cachedEnd(dbPath, rows);
    if (!end) {
        std::printf("generating %lld rows into %s ...\n", static_cast<long long>(rows), dbPath.toUtf8().constData());
        std::fflush(stdout);
        end = QDateTime::currentSecsSinceEpoch();
        generate(dbPath, rows, end);
    }
    varnel::AppPaths::setProgramDir(dir);
    // Queries see the time the cached year ends, whenever they run.
    varnel::ManualClock clock(end * 1000);
    g_clock = &clock;
    varnel::storage::setClock(&clock);

    // Three pending entries for one instrument (the oldest is delivered).
    varnel::SQLConn::insertOrUpdateOne(QStringLiteral("DELETE FROM device_config_log WHERE product_id = ?"), {kQueuePid});
    for (const auto& [uri, col, val] : {std::tuple{"s0", "dataup_interval", "600"},
                                        std::tuple{"l6", "liquid_alarm", "10,90"},
                                        std::tuple{"p4", "pressure_alarm", "0.10,1.60"}})
        varnel::DBSqlHandle::inserConfigLog({varnel::Record{
            {"product_id", kQueuePid}, {"uri", uri}, {"col_name", col}, {"val", val}}});

    explain("device_alarm_list page 1, no search",
            [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), {}, {}, {}); }, dbPath);
    explain("device_alarm_list page 1, name search",
            [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::number(1), kSearch, {}, {}); }, dbPath);
    explain("device_alarm_list all, 30 days",
            [] { varnel::SQLConn::device_alarm_list(varnel::PageSelector::allRows(), {}, {}, {}); }, dbPath);
    explain("device_history_list page 1",
            [] { varnel::SQLConn::device_history_list(varnel::PageSelector::number(1), kHistoryPid, {}, {}); }, dbPath);
    explain("getDownConfig, 3 pending", [] { varnel::DBSqlHandle::getDownConfig(kQueuePid); }, dbPath);
    std::fflush(stdout);

    for (auto* b : {benchmark::RegisterBenchmark("device_alarm_list/page1", BM_AlarmListPage1),
                    benchmark::RegisterBenchmark("device_alarm_list/page1_name_search", BM_AlarmListPage1NameSearch),
                    benchmark::RegisterBenchmark("device_alarm_list/all_30_days", BM_AlarmListAll30Days),
                    benchmark::RegisterBenchmark("device_history_list/page1", BM_DeviceHistoryPage1),
                    benchmark::RegisterBenchmark("getDownConfig/3_pending", BM_GetDownConfig3Pending)})
        b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
