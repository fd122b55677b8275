#include "support/TestDatabase.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/TempProgramDir.h"

namespace varnel::test {

namespace {

struct Connection {
    sqlite3* db = nullptr;
    explicit Connection(const QString& path)
    {
        const QByteArray p = QFile::encodeName(path);
        if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.toStdString() << ": "
                          << (db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close(db);
            db = nullptr;
            return;
        }
        sqlite3_busy_timeout(db, 5000);
    }
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

bool execOn(sqlite3* db, const QByteArray& sql, const QString& what)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        ADD_FAILURE() << what.toStdString() << ": " << (err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool bindValue(sqlite3_stmt* st, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, index) == SQLITE_OK;
    switch (static_cast<QMetaType::Type>(v.type())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(st, index, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, v.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, index, b.constData(), b.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text(st, index, t.constData(), t.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default:
        return QVariant();
    }
}

} // namespace

TestDatabase::TestDatabase(const TempProgramDir& dir, Catalogue catalogue)
    : m_path(dir.file(QStringLiteral("/bin/data.db")))
{
    build(catalogue);
}

TestDatabase::TestDatabase(const QString& dbPath, Catalogue catalogue) : m_path(dbPath)
{
    build(catalogue);
}

TestDatabase TestDatabase::open(const QString& dbPath)
{
    TestDatabase db;
    db.m_path = dbPath;
    return db;
}

QString TestDatabase::schemaFile()
{
    return QStringLiteral(VARNEL_SOURCE_DIR "/resources/db/schema.sql");
}

QString TestDatabase::catalogueFile()
{
    return QStringLiteral(VARNEL_SOURCE_DIR "/resources/db/catalogue.sql");
}

void TestDatabase::build(Catalogue catalogue)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(m_path + QLatin1String(suffix));
    {
        Connection c(m_path);
        if (!c.db || !execOn(c.db, readFile(schemaFile()), schemaFile()))
            return;
    }
    if (catalogue == Catalogue::Load)
        loadCatalogue();
}

bool TestDatabase::loadCatalogue() const
{
    const QByteArray sql = readFile(catalogueFile());
    if (sql.isEmpty())
        return false;
    Connection c(m_path);
    return c.db && execOn(c.db, sql, catalogueFile());
}

bool TestDatabase::exec(const QString& sql) const
{
    Connection c(m_path);
    return c.db && execOn(c.db, sql.toUtf8(), sql);
}

RecordList TestDatabase::query(const QString& sql, const QVariantList& binds) const
{
    RecordList rows;
    Connection c(m_path);
    if (!c.db)
        return rows;
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(c.db, text.constData(), text.size(), &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(c.db);
        return rows;
    }
    for (int i = 0; i < binds.size(); ++i) {
        if (!bindValue(st, i + 1, binds.at(i)))
            ADD_FAILURE() << sql.toStdString() << ": cannot bind value " << i + 1;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Record r;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            r.insert(QString::fromUtf8(sqlite3_column_name(st, i)), columnValue(st, i));
        rows.append(r);
    }
    if (rc != SQLITE_DONE)
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(c.db);
    sqlite3_finalize(st);
    return rows;
}

QVariant TestDatabase::scalar(const QString& sql, const QVariantList& binds) const
{
    Connection c(m_path);
    if (!c.db)
        return {};
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(c.db, text.constData(), text.size(), &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(c.db);
        return {};
    }
    for (int i = 0; i < binds.size(); ++i)
        bindValue(st, i + 1, binds.at(i));
    QVariant value;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_count(st) > 0)
        value = columnValue(st, 0);
    else if (rc != SQLITE_DONE)
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(c.db);
    sqlite3_finalize(st);
    return value;
}

void TestDatabase::addAlarmRows(const QString& productId, int n, qlonglong newest) const
{
    query(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
                         "INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, "
                         "temperature, temperature_status, quality, quality_status, time) "
                         "SELECT ?, 50.0, 1, 0.5, 0, 20.0, 0, 500.0, 0, ? - i FROM k"),
          {n, productId, newest});
}

} // namespace varnel::test
