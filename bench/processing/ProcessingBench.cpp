// Times the evaluation of one telemetry report against a station database of
// 200 instruments (lookup, history row, realtime update, guarded
// acknowledgement writes, alarm count), and the classifiers alone; and what
// reports kept while the database is gone cost: resident memory for a day of
// a 1,000-instrument site (144,000 reports) and the rate at which kept
// reports are stored once it is back.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "log/ErrorLog.h"
#include "processing/dataParseUtil.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "storage/StorageClock.h"

using namespace varnel;

namespace {

constexpr int kInstruments = 200;
constexpr qint64 kT0 = 1700000000;

void exec(sqlite3* db, const QByteArray& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", err ? err : "sqlite error");
        std::exit(1);
    }
}

struct Station {
    QTemporaryDir dir;
    ManualClock clock{kT0 * 1000};
    std::unique_ptr<ErrorLog> log;
    std::unique_ptr<Settings> settings;
    DataQueue que;
    AlarmQueue aque;
    std::unique_ptr<handleDataThread> thread;

    Station()
    {
        AppPaths::setProgramDir(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        log = std::make_unique<ErrorLog>(dir.path() + QStringLiteral("/log/error.log"), &clock);
        ErrorLog::setInstance(log.get());
        storage::setClock(&clock);
        QFile schema(QStringLiteral(VARNEL_SCHEMA_SQL));
        schema.open(QIODevice::ReadOnly);
        sqlite3* db = nullptr;
        sqlite3_open((dir.path() + QStringLiteral("/bin/data.db")).toUtf8().constData(), &db);
        exec(db, schema.readAll());
        exec(db, "BEGIN");
        for (int i = 0; i < kInstruments; ++i)
            exec(db, QStringLiteral("INSERT INTO realtime_data (product_id, product_version, vessel_type, "
                                    "vessel_diameter, nominal_volume, media, dataup_interval, update_time, "
                                    "pressure_stand_full, pressure_alarm, temperature_alarm, liquid_alarm, "
                                    "pressure_status, temperature_status, percent_status, pressure_confirm, "
                                    "temperature_confirm, percent_confirm) VALUES ('20%1', 'LT200', 1, 2400, 1000, "
                                    "0, 3600, %2, 1.6, '0.10,1.20', '-196,60', '10,90', 0, 0, 0, 0, 0, 0)")
                         .arg(1000 + i)
                         .arg(kT0 - 600)
                         .toUtf8());
        exec(db, "COMMIT");
        sqlite3_close(db);
        settings = Settings::fromText(QStringLiteral("[DEFAULT]\nversion = 1\ntemperature_model = LT2\n"));
        thread = std::make_unique<handleDataThread>(settings.get(), &que, &aque, log.get(),
                                                    QStringLiteral("handleData"), &clock);
        thread->setNotificationStarter([](quint32, int) {});
    }
    ~Station()
    {
        thread.reset();
        storage::setClock(nullptr);
        ErrorLog::setInstance(nullptr);
    }
};

TelemetryReport report(int instrument, qint64 time, double pressure)
{
    TelemetryReport r;
    r.productId = QStringLiteral("20%1").arg(instrument);
    r.levelSensorType = 3;
    r.levelSensorValue = 750;
    r.percent = 50.0;
    r.pressure = pressure;
    r.temperature = -150.0;
    r.accelerationXyz = QStringLiteral("0,0,0");
    r.cnt = 1;
    r.lng = QStringLiteral("118.5");
    r.lat = QStringLiteral("30.25");
    r.speed = 0.0;
    r.signal = 20;
    r.time = time;
    return r;
}

// Normal reports: lookup, history row, realtime update.
void BM_EvaluateNormalReport(benchmark::State& state)
{
    Station station;
    qint64 n = 0;
    for (auto _ : state) {
        station.que.put(report(1000 + int(n % kInstruments), kT0 + n, 0.5));
        station.thread->handleDictToDb();
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_EvaluateNormalReport)->Unit(benchmark::kMillisecond);

// Alternating alarm and clear: guarded acknowledgement writes, alarm count query.
void BM_EvaluateAlarmRaiseAndClear(benchmark::State& state)
{
    Station station;
    qint64 n = 0;
    for (auto _ : state) {
        station.que.put(report(1000 + int((n / 2) % kInstruments), kT0 + n, n % 2 ? 0.5 : 1.5));
        station.thread->handleDictToDb();
        while (station.aque.tryTake()) {
        }
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_EvaluateAlarmRaiseAndClear)->Unit(benchmark::kMillisecond);

// Resident memory of this process in KiB (VmRSS).
double residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6));
    return 0;
}

// `count` reports arrive 1,000 a cycle while the
// database file is gone; every one is judged (the open fails) and kept.
void keepWhileMissing(Station& station, int count)
{
    const QString db = station.dir.path() + QStringLiteral("/bin/data.db");
    QFile::rename(db, db + QStringLiteral(".aside"));
    for (int n = 0; n < count;) {
        for (int i = 0; i < 1000 && n < count; ++i, ++n)
            station.que.put(report(1000 + n % kInstruments, kT0 + n, 0.5));
        station.thread->runOneCycle();
    }
}

void restoreDatabase(Station& station)
{
    const QString db = station.dir.path() + QStringLiteral("/bin/data.db");
    QFile::rename(db + QStringLiteral(".aside"), db);
}

void BM_KeepReportsWhileTheDatabaseIsGone(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Station station;
        const double before = residentKiB();
        state.ResumeTiming();
        keepWhileMissing(station, count);
        state.PauseTiming();
        state.counters["kept"] = double(station.thread->keptReports());
        state.counters["rss_growth_MiB"] = (residentKiB() - before) / 1024.0;
        state.counters["rss_bytes_per_report"] = (residentKiB() - before) * 1024.0 / count;
        restoreDatabase(station);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KeepReportsWhileTheDatabaseIsGone)->Arg(144000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Kept reports stored once the database is back, one transaction each.
void BM_StoreKeptReports(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Station station;
        keepWhileMissing(station, count);
        restoreDatabase(station);
        state.ResumeTiming();
        while (station.thread->keptReports() > 0)
            station.thread->runOneCycle();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreKeptReports)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PressureClassifier(benchmark::State& state)
{
    const QVariant full(1.6), pair(QStringLiteral("0.10,1.20")), type(1);
    double v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dataParseUtil::getPressuerStatusByVal(v, full, pair, false, type, nullptr));
        v += 0.001;
    }
}
BENCHMARK(BM_PressureClassifier);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
