#pragma once
// Thin RAII layer over the sqlite3 C API for the storage primitives: one
// connection, one statement, values bound, rows as records. Every failure
// throws VarnelError with SQLite's message; the primitives catch it.
#include <QString>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>

#include "common/Record.h"
#include "common/VarnelError.h"

struct sqlite3;

namespace varnel::storage {

// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 5000;
// Tests that hold locks for real time shorten the wait; 0 restores it.
void setBusyTimeoutForTests(int ms);

// A failure SQLite reported, with its extended result code and the system's
// error number behind it (0 when none).
class SqliteError : public VarnelError {
public:
    SqliteError(int extendedCode, int systemErrno, const QString& message)
        : VarnelError(message), m_code(extendedCode), m_errno(systemErrno)
    {
    }
    int extendedCode() const { return m_code; }
    int systemErrno() const { return m_errno; }

private:
    int m_code;
    int m_errno;
};

// A statement that would write, on a connection that refuses writes; it did not run.
class WriteRefused : public VarnelError {
public:
    using VarnelError::VarnelError;
};

// A row's values in the order the statement names its columns; the vector
// is reused for the next row.
using ValuesVisitor = std::function<bool(const QVector<QVariant>&)>;

class SqliteConnection {
public:
    // Opens an existing database file for reading and writing (read-only
    // after setReadOnly(true)); a missing file is an error (SqliteError)
    // rather than a new empty database. Read-only, a database that no
    // station holds is read without write access to its folder (as
    // immutable: a statement during which the file changed fails).
    explicit SqliteConnection(const QString& path);
    // The file as it is on disk, read-only, without locks and without the
    // write-ahead log (immutable, as above): readable on a full disk or a
    // read-only mount, where WAL readers cannot make their shared-memory
    // file, but blind to commits not yet copied back from the log.
    static std::unique_ptr<SqliteConnection> snapshot(const QString& path);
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
    // The same with the values by position: no record per row, for reads of
    // tens of thousands of rows.
    void eachValues(const QString& sql, const QVariantList& binds, const ValuesVisitor& row);

    // Runs statements without values (BEGIN, COMMIT, ...). Returns SQLite's
    // primary result code; *error gets its message on failure.
    int exec(const char* sql, QString* error);
    // The extended result code and system error number of the latest
    // failure on this connection.
    int lastExtendedCode() const;
    int lastSystemErrno() const;

    // From now on a statement that would change the database throws
    // WriteRefused instead of running; reading statements still run.
    void refuseWrites() { m_refuseWrites = true; }

private:
    SqliteConnection(const QString& path, int flags, bool immutable);
    // After a read of a file opened as immutable: throws when it changed.
    void checkUnchanged() const;
    // SQLite's busy handler: another connection holds the lock.
    static int waitWhileBusy(void* connection, int tries);

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = kBusyTimeoutMs;
    qint64 m_busySinceNs = 0; // when the current wait for a lock began
    bool m_refuseWrites = false;
    QByteArray m_immutableFile; // set when opened as immutable
    qint64 m_size = -1;         // its size and modification time then
    qint64 m_stamp = -1;
};

// One statement on a connection of its own, opened and closed here. Never
// throws: a failure comes back as `error`, for the caller to log as its own.
struct StatementOutcome {
    bool ok = false;
    RecordList rows;
    QString error; // when !ok
    // The failure belongs to this thread's item transaction, which reports it
    // once for the item (see ItemTransaction); the caller need not log it.
    bool reportedByItem = false;
};
StatementOutcome runOnce(const QString& path, const QString& sql, const QVariantList& binds);
// The same with the rows handed to `row` one at a time (`rows` stays empty).
StatementOutcome eachOnce(const QString& path, const QString& sql, const QVariantList& binds,
                          const std::function<bool(const Record&)>& row);
StatementOutcome eachValuesOnce(const QString& path, const QString& sql, const QVariantList& binds,
                                const ValuesVisitor& row);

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
// The same for one value.
QString valueText(const QVariant& v);

} // namespace varnel::storage
