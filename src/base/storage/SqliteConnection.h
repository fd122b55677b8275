#pragma once
// Thin RAII layer over the sqlite3 C API for the storage primitives: one
// connection, one statement, values bound, rows as records. Every failure
// throws VarnelError with SQLite's message; the primitives catch it.
#include <QString>
#include <QVariantList>
#include <functional>

#include "common/Record.h"

struct sqlite3;

namespace varnel::storage {

// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 5000;
// Tests that hold locks for real time shorten the wait; 0 restores it.
void setBusyTimeoutForTests(int ms);

class SqliteConnection {
public:
    // Opens an existing database file for reading and writing (read-only
    // after setReadOnly(true)); a missing file is an error rather than a new
    // empty database. Read-only, a database that no station holds is read
    // without write access to its folder (as immutable: a statement during
    // which the file changed fails).
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs exactly one statement with its values bound and returns its rows
    // (empty for a write). In autocommit mode a successful write is committed
    // when this returns; a failed one is rolled back by SQLite.
    RecordList run(const QString& sql, const QVariantList& binds);
    // The same, handing the rows over one at a time instead of keeping them:
    // `row` returns false to stop early (not a failure).
    void each(const QString& sql, const QVariantList& binds, const std::function<bool(const Record&)>& row);

    // Runs statements without values (BEGIN, COMMIT, ...). Returns SQLite's
    // primary result code; *error gets its message on failure.
    int exec(const char* sql, QString* error);

private:
    sqlite3* m_db = nullptr;
    QByteArray m_immutableFile;  // set when opened as immutable
    qint64 m_size = -1;          // its size and modification time then
    qint64 m_stamp = -1;
};

// One statement on a connection of its own, opened and closed here. Never
// throws: a failure comes back as `error`, for the caller to log as its own.
struct StatementOutcome {
    bool ok = false;
    RecordList rows;
    QString error;  // when !ok
};
StatementOutcome runOnce(const QString& path, const QString& sql, const QVariantList& binds);
// The same with the rows handed to `row` one at a time (`rows` stays empty).
StatementOutcome eachOnce(const QString& path, const QString& sql, const QVariantList& binds,
                          const std::function<bool(const Record&)>& row);

// Every connection opened from now on is read-only (SQLITE_OPEN_READONLY),
// so a write fails instead of taking the database's write lock. For a
// process that only reads the station's database beside the running
// station (the command-line exporter); the station itself never sets it.
void setReadOnly(bool readOnly);

// Called with every statement and its values before it runs (benchmarks use
// it to explain the plans of the real statements). Not for production use;
// nullptr removes it. Set it while no statement runs.
using StatementObserver = void (*)(const QString& sql, const QVariantList& binds);
void setStatementObserver(StatementObserver observer);

// Text of the values for a log line: numbers as numbers, texts quoted, NULL.
QString valuesText(const QVariantList& binds);

} // namespace varnel::storage
