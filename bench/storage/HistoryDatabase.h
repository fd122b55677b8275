#pragma once
// The benchmarks' station database: reports of a fleet of instruments spread
// evenly over a span (by default a year of 200 instruments, 10,000,000
// his_data rows, about 2 % alarm rows), plus one trend instrument with a
// report every 10 minutes over the whole span (52,560 rows a year) among
// them. Generated once (one transaction, one prepared statement, indexes
// built afterwards) into a folder laid out as a program directory
// (<folder>/bin/data.db) and reused while its size, fleet and span match.
// Shared by the storage, history and trend benchmarks.
//
// Every benchmark that uses it takes the same options:
//   --instruments N   the fleet (default 200)
//   --rows N          the fleet's his_data rows (default 10000000, or VARNEL_BENCH_ROWS)
//   --span-days N     the span the rows cover, ending when generated (default 365)
//   --dir PATH        the folder (default: a cache folder in the build tree named after the three)
// so one database made once (100 M rows take a while) serves all of them.
#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace varnel::bench {

struct HistoryShape {
    int instruments = 200;
    qint64 rows = 10000000;
    qint64 spanDays = 365;
    QString folder; // the program directory

    qint64 spanSeconds() const { return spanDays * 86400; }
    QString dbPath() const { return folder + QStringLiteral("/bin/data.db"); }
    // The trend instrument's rows: one every 10 minutes over the span.
    qint64 trendRows() const { return spanSeconds() / kTrendStepSeconds; }
    static constexpr qint64 kTrendStepSeconds = 600;
};

// The options above, taken out of argv (so the benchmark library does not
// see them). Ends the process with a message on a bad value.
HistoryShape historyShape(int& argc, char** argv, const QString& defaultCacheRoot);

// Fleet instrument i: "20" followed by 1000000 + i (201000000, 201000001, ...),
// named "储罐" and i in three digits or more (储罐007).
QString productId(int i);
// The trend instrument: level drawn down and refilled daily, pressure with
// spikes, sensor faults and missing readings now and then, thresholds set.
extern const QString kTrendPid;

// The whole file; ends the process with a message when it cannot be read.
QByteArray readFile(const char* path);

// Ends the process with a message when `rc` is an error.
void check(int rc, sqlite3* db, const char* what);
// Runs statements without values; ends the process on failure.
void exec(sqlite3* db, const QByteArray& sql);

// Builds the database of `shape` with its span ending at `end` (Unix seconds).
void generate(const HistoryShape& shape, qint64 end);

// The end of the span of the database at shape.dbPath(), or 0 when there is
// none or it was made for another shape.
qint64 cachedEnd(const HistoryShape& shape);

// cachedEnd(), after generating the database (ending now, its folder made if
// need be) when there is none for the shape. Prints what it does and how long
// the generation took.
qint64 ensureDatabase(const HistoryShape& shape);

} // namespace varnel::bench
