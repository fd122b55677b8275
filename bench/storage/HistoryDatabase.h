#pragma once
// The benchmarks' station database: a year of reports of 200 instruments
// (10,000,000 his_data rows by default, about 2 % alarm rows), generated once
// (one transaction, one prepared statement, indexes built afterwards) and
// cached under the build tree. Shared by the storage and trend benchmarks.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sqlite3.h>

namespace varnel::bench {

constexpr int kInstruments = 200;

// "20" followed by 1000000 + i: 201000000 .. 201000199.
QString productId(int i);

// The whole file; ends the process with a message when it cannot be read.
QByteArray readFile(const char* path);

// Ends the process with a message when `rc` is an error.
void check(int rc, sqlite3* db, const char* what);
// Runs statements without values; ends the process on failure.
void exec(sqlite3* db, const QByteArray& sql);

// Called before each generated report with its time, and once with the end:
// the caller adds its own reports up to that time, so they lie among the
// others in the table as a real instrument's do.
using Interleave = std::function<void(sqlite3* db, qint64 upTo)>;

// Builds the database at `path` with `rows` history rows ending at `end`
// (Unix seconds), with the caller's reports interleaved when given.
void generate(const QString& path, qint64 rows, qint64 end, const Interleave& interleave = {});

// The end of the cached year, or 0 when the cache does not hold `rows` generated rows.
qint64 cachedEnd(const QString& path, qint64 rows);

// Gives the caller's reports for a database ending at `end`.
using InterleaveFor = std::function<Interleave(qint64 end)>;

// The end of the cached year at `path`; when the cache does not hold `rows`
// generated rows, generates them first (ending now, its folder made if need
// be), with the reports of `interleave` among them when given.
qint64 ensureDatabase(const QString& path, qint64 rows, const InterleaveFor& interleave = {});

} // namespace varnel::bench
