// The largest export in process, as the pages run it: 65,535 records from
// the query to the renamed file, for both exports, and the workbook alone.
// The database (bench/export/largest_export.sql) is made afresh in a
// temporary program directory.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "HistoryDatabase.h"
#include "common/AppPaths.h"
#include "export/HistoryExport.h"
#include "xls/Workbook.h"

namespace {

using namespace varnel;

class BenchDatabase {
public:
    BenchDatabase()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(m_dir.path() + QStringLiteral("/bin/data.db"));
        bench::check(sqlite3_open(path.constData(), &db), db, "open");
        for (const char* file : {VARNEL_SCHEMA_SQL, VARNEL_EXPORT_SQL})
            bench::exec(db, bench::readFile(file));
        sqlite3_close(db);
        AppPaths::setProgramDir(m_dir.path());
    }
    QString file(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
};

BenchDatabase* g_db = nullptr;

void exportOnce(benchmark::State& state, ExportOutcome (*run)(const QString&))
{
    for (auto _ : state) {
        const ExportOutcome r = run(g_db->file(QStringLiteral("out.xls")));
        if (!r.ok || r.records != 65535) {
            state.SkipWithError(qPrintable(r.error.isEmpty() ? QStringLiteral("not 65535 records") : r.error));
            break;
        }
    }
}

void BM_AlarmExport65535(benchmark::State& state)
{
    exportOnce(state, [](const QString& p) {
        return HistoryExport::exportAlarms({QString(), QString(), QString()}, p);
    });
}
BENCHMARK(BM_AlarmExport65535)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DeviceExport65535(benchmark::State& state)
{
    exportOnce(state, [](const QString& p) {
        return HistoryExport::exportDeviceHistory({QStringLiteral("2010000042"), QString(), QString()}, p);
    });
}
BENCHMARK(BM_DeviceExport65535)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The workbook's share: 65,536 rows of eight texts into file bytes.
void BM_WorkbookOnly65536Rows(benchmark::State& state)
{
    QVector<QStringList> rows;
    for (int i = 0; i < 65536; ++i)
        rows << QStringList{QStringLiteral("储罐42"),
                            QStringLiteral("2010000042"),
                            QString::number(i % 1000 / 10.0, 'f', 2),
                            QString::number(i % 300),
                            QString::number(i % 250 / 100.0, 'f', 2),
                            QString::number(-150 + i % 100 / 10.0, 'f', 1),
                            QStringLiteral("%1 kg").arg(i % 999),
                            QStringLiteral("2024-01-01 %1").arg(i, 8, 10, QLatin1Char('0'))};
    for (auto _ : state) {
        xls::Workbook book;
        for (const QStringList& r : rows)
            book.appendRow(r);
        benchmark::DoNotOptimize(book.fileContent());
    }
}
BENCHMARK(BM_WorkbookOnly65536Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchDatabase db;
    g_db = &db;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
