#include "storage/SqliteConnection.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/LogText.h"
#include "common/NumberText.h"
#include "common/VarnelError.h"
#include "storage/ItemTransaction.h"
#include "storage/ThreadConnection.h"

namespace varnel::storage {

namespace {

std::atomic<StatementObserver> g_observer{nullptr};
std::atomic<bool> g_readOnly{false};
std::atomic<int> g_busyTimeoutMs{kBusyTimeoutMs};

class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &m_st, &tail) != SQLITE_OK)
            throw SqliteError(sqlite3_extended_errcode(db), sqlite3_system_errno(db),
                              QStringLiteral("%1 (%2)").arg(QString::fromUtf8(sqlite3_errmsg(db)), sql));
        if (!m_st)
            throw VarnelError(QStringLiteral("empty statement"));
        // One statement per call: anything after it would silently not run.
        if (tail && !QByteArray(tail).trimmed().isEmpty())
            throw VarnelError(QStringLiteral("more than one statement: %1").arg(sql));
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool writes() const { return !sqlite3_stmt_readonly(m_st); }

    void bind(const QVariantList& binds)
    {
        const int expected = sqlite3_bind_parameter_count(m_st);
        if (expected != binds.size())
            throw VarnelError(QStringLiteral("statement takes %1 values, %2 given").arg(expected).arg(binds.size()));
        for (int i = 0; i < binds.size(); ++i)
            check(bindOne(i + 1, binds.at(i)));
    }

    void fetchValues(const ValuesVisitor& row)
    {
        const int columns = sqlite3_column_count(m_st);
        QVector<QVariant> values(columns);
        int rc;
        while ((rc = sqlite3_step(m_st)) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i)
                values[i] = value(i);
            if (!row(values))
                return;
        }
        check(rc);
    }

    void fetchEach(const std::function<bool(const Record&)>& row)
    {
        QStringList names;
        const int columns = sqlite3_column_count(m_st);
        for (int i = 0; i < columns; ++i)
            names << QString::fromUtf8(sqlite3_column_name(m_st, i));
        fetchValues([&](const QVector<QVariant>& values) {
            Record r;
            for (int i = 0; i < columns; ++i)
                r.insert(names.at(i), values.at(i));
            return row(r);
        });
    }

private:
    int bindOne(int index, const QVariant& v)
    {
        if (!v.isValid() || v.isNull())
            return sqlite3_bind_null(m_st, index);
        switch (static_cast<QMetaType::Type>(v.type())) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return sqlite3_bind_int64(m_st, index, v.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return sqlite3_bind_double(m_st, index, static_cast<double>(u));
            return sqlite3_bind_int64(m_st, index, static_cast<qint64>(u));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(m_st, index, v.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return sqlite3_bind_blob(m_st, index, b.constData(), b.size(), SQLITE_TRANSIENT);
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            return sqlite3_bind_text(m_st, index, t.constData(), t.size(), SQLITE_TRANSIENT);
        }
        }
    }

    QVariant value(int i) const
    {
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_st, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_st, i));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, i)),
                                              sqlite3_column_bytes(m_st, i)));
        case SQLITE_BLOB:
            return QVariant(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, i)), sqlite3_column_bytes(m_st, i)));
        default:
            return QVariant();
        }
    }

    void check(int rc) const
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db),
                              QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
};

// A reader of a database in WAL mode needs its -shm file and creates it when
// missing, which takes write access to the folder. Without -wal and -shm no
// station holds the database (a station that stops removes both); where this
// account cannot write the folder (another account's station, a read-only
// mount) the file is then read as immutable, which needs neither.
bool readAsImmutable(const QString& path)
{
    if (!g_readOnly.load())
        return false;
    if (QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo::exists(path + QStringLiteral("-shm")))
        return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(folder.constData(), W_OK) != 0;
}

// What changes when a station starting meanwhile writes the file.
struct FileStamp {
    qint64 size = -1;
    qint64 mtimeNs = -1;
};

FileStamp stampOf(const QByteArray& file)
{
    struct stat st {};
    if (::stat(file.constData(), &st) != 0)
        return {};
    return {static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path)
    // Each connection is used by one thread only: SQLite's per-call mutex is not needed.
    : SqliteConnection(path, (g_readOnly.load() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
                       readAsImmutable(path))
{
}

std::unique_ptr<SqliteConnection> SqliteConnection::snapshot(const QString& path)
{
    return std::unique_ptr<SqliteConnection>(
        new SqliteConnection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, true));
}

SqliteConnection::SqliteConnection(const QString& path, int flags, bool immutable)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray name = file;
    if (immutable) {
        m_immutableFile = file;
        const FileStamp stamp = stampOf(file);
        m_size = stamp.size;
        m_stamp = stamp.mtimeNs;
        name = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        const int systemErrno = m_db ? sqlite3_system_errno(m_db) : 0;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(code, systemErrno, QStringLiteral("cannot open database %1: %2").arg(path, why));
    }
    m_busyTimeoutMs = g_busyTimeoutMs.load();
    sqlite3_busy_handler(m_db, &SqliteConnection::waitWhileBusy, this);
    sqlite3_extended_result_codes(m_db, 1);
}

int SqliteConnection::waitWhileBusy(void* connection, int tries)
{
    // SQLite's own timed wait sleeps longer and longer between tries (up to
    // 100 ms), so a lock held 20 ms by the inventory fill could keep a report
    // waiting 80 ms. Trying again every millisecond ends the wait within a
    // millisecond of the lock's release, for the same time-out.
    auto* self = static_cast<SqliteConnection*>(connection);
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (tries == 0)
        self->m_busySinceNs = now;
    if (now - self->m_busySinceNs >= qint64(self->m_busyTimeoutMs) * 1'000'000)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

SqliteConnection::~SqliteConnection()
{
    // Finalised statements leave nothing open, so close cannot be refused.
    sqlite3_close(m_db);
}

void setReadOnly(bool readOnly)
{
    g_readOnly.store(readOnly);
}

void setBusyTimeoutForTests(int ms)
{
    g_busyTimeoutMs.store(ms > 0 ? ms : kBusyTimeoutMs);
}

void setStatementObserver(StatementObserver observer)
{
    g_observer.store(observer);
}

RecordList SqliteConnection::run(const QString& sql, const QVariantList& binds)
{
    RecordList rows;
    each(sql, binds, [&rows](const Record& r) {
        rows.append(r);
        return true;
    });
    return rows;
}

namespace {

// The statement prepared with its values bound, shown to the observer first.
template <typename Fetch>
void withStatement(sqlite3* db, bool refuseWrites, const QString& sql, const QVariantList& binds, Fetch fetch)
{
    if (StatementObserver observe = g_observer.load())
        observe(sql, binds);
    Statement st(db, sql);
    if (refuseWrites && st.writes())
        throw WriteRefused(QStringLiteral("not run, the item is not stored: %1").arg(sql));
    st.bind(binds);
    fetch(st);
}

} // namespace

void SqliteConnection::each(const QString& sql, const QVariantList& binds,
                            const std::function<bool(const Record&)>& row)
{
    withStatement(m_db, m_refuseWrites, sql, binds, [&](Statement& st) { st.fetchEach(row); });
    checkUnchanged();
}

void SqliteConnection::eachValues(const QString& sql, const QVariantList& binds, const ValuesVisitor& row)
{
    withStatement(m_db, m_refuseWrites, sql, binds, [&](Statement& st) { st.fetchValues(row); });
    checkUnchanged();
}

void SqliteConnection::checkUnchanged() const
{
    // Immutable means unlocked: a file written meanwhile may have been read torn.
    if (!m_immutableFile.isEmpty()) {
        const FileStamp now = stampOf(m_immutableFile);
        if (now.size != m_size || now.mtimeNs != m_stamp)
            throw VarnelError(
                QStringLiteral("the database changed while it was read without locks (a station "
                               "started?); try again"));
    }
}

int SqliteConnection::exec(const char* sql, QString* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return rc & 0xFF;
}

int SqliteConnection::lastExtendedCode() const
{
    return sqlite3_extended_errcode(m_db);
}

int SqliteConnection::lastSystemErrno() const
{
    return sqlite3_system_errno(m_db);
}

namespace {

// One statement's work on the item's shared connection (inside a processing
// transaction), the thread's own long-lived one, or a fresh one; any failure
// becomes the outcome's error, and the item's transaction learns of it.
template <typename Work>
StatementOutcome onConnection(const QString& path, Work work)
{
    StatementOutcome out;
    ItemTransaction* item = ItemTransaction::openFor(path);
    try {
        if (item) {
            work(item->connection(), out);
        } else if (ThreadConnection* held = ThreadConnection::forPath(path)) {
            try {
                work(held->connection(), out);
            } catch (...) {
                held->failed();
                throw;
            }
        } else {
            SqliteConnection db(path);
            work(db, out);
        }
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        if (item)
            out.reportedByItem = item->noteFailure(e);
    } catch (...) {
        out.error = QStringLiteral("unknown failure");
        if (item)
            item->noteFailure(VarnelError(out.error));
    }
    return out;
}

} // namespace

StatementOutcome runOnce(const QString& path, const QString& sql, const QVariantList& binds)
{
    return onConnection(path, [&](SqliteConnection& db, StatementOutcome& out) { out.rows = db.run(sql, binds); });
}

StatementOutcome eachOnce(const QString& path, const QString& sql, const QVariantList& binds,
                          const std::function<bool(const Record&)>& row)
{
    return onConnection(path, [&](SqliteConnection& db, StatementOutcome&) { db.each(sql, binds, row); });
}

StatementOutcome eachValuesOnce(const QString& path, const QString& sql, const QVariantList& binds,
                                const ValuesVisitor& row)
{
    return onConnection(path, [&](SqliteConnection& db, StatementOutcome&) { db.eachValues(sql, binds, row); });
}

QString valueText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    if (v.type() == QVariant::Double || static_cast<QMetaType::Type>(v.type()) == QMetaType::Float)
        return numberText(v.toDouble());
    if (v.type() == QVariant::String)
        return QLatin1Char('\'') + escapeControls(v.toString()) + QLatin1Char('\'');
    if (v.type() == QVariant::ByteArray)
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(v.toByteArray().toHex()));
    return v.toString();
}

QString valuesText(const QVariantList& binds)
{
    QStringList parts;
    for (const QVariant& v : binds)
        parts << valueText(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace varnel::storage
