#include "storage/ItemTransaction.h"

#include <sqlite3.h>

#include "storage/SqliteConnection.h"

namespace varnel::storage {

namespace {
thread_local ItemTransaction* t_open = nullptr;

// A file that opens and reads but is not the station's database (an empty
// file, one put back from elsewhere) would fail every statement of every item.
const QString kStationTables = QStringLiteral(
    "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name IN ('realtime_data', 'his_data')");
} // namespace

ItemTransaction::ItemTransaction(const QString& dbPath, Mode mode) : m_path(dbPath), m_mode(mode)
{
    // Nested items do not happen; an inner one does nothing, and its
    // statements run in the outer transaction.
    if (t_open)
        return;
    begin([&dbPath] { return std::make_unique<SqliteConnection>(dbPath); });
    // On a full disk or a read-only mount the write-ahead log cannot be read
    // either; the file alone still tells enough to judge an alarm.
    if (mode == Mode::ReadOnly && m_failure &&
        (m_failure->kind == StoreFailure::Kind::Full || m_failure->kind == StoreFailure::Kind::ReadOnly ||
         m_failure->kind == StoreFailure::Kind::Other)) {
        m_failure.reset();
        begin([&dbPath] { return SqliteConnection::snapshot(dbPath); });
    }
    if (m_db)
        t_open = this;
}

void ItemTransaction::begin(const std::function<std::unique_ptr<SqliteConnection>()>& open)
{
    std::unique_ptr<SqliteConnection> db;
    try {
        db = open();
        QString error;
        if (db->exec(m_mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN", &error) != SQLITE_OK) {
            fail(StoreFailure::fromSqlite(db->lastExtendedCode(), db->lastSystemErrno(), error, m_path));
            return;
        }
        if (db->run(kStationTables, {}).value(0).value(QStringLiteral("n")).toInt() != 2)
            fail(StoreFailure{StoreFailure::Kind::Corrupt, QStringLiteral("no realtime_data and his_data tables")});
    } catch (const SqliteError& e) {
        failOn(e);
    } catch (const std::exception& e) {
        fail(StoreFailure{StoreFailure::Kind::Other, QString::fromUtf8(e.what())});
    }
    // On a failure the connection closes with the transaction rolled back.
    if (m_failure)
        return;
    if (m_mode == Mode::ReadOnly)
        db->refuseWrites();
    m_db = std::move(db);
}

ItemTransaction::~ItemTransaction()
{
    if (m_db)
        end("ROLLBACK");
}

void ItemTransaction::release()
{
    m_db.reset();
    if (t_open == this)
        t_open = nullptr;
}

void ItemTransaction::end(const char* sql)
{
    // After a failed statement SQLite may have ended the transaction itself.
    QString ignored;
    m_db->exec(sql, &ignored);
    release();
}

void ItemTransaction::fail(const StoreFailure& failure)
{
    // A fault of the database outweighs one of the item: the item is kept.
    if (!m_failure || (!m_failure->keepsItem() && failure.keepsItem()))
        m_failure = failure;
    if (m_db)
        m_db->refuseWrites();
}

void ItemTransaction::failOn(const std::exception& e)
{
    if (const auto* sqlite = dynamic_cast<const SqliteError*>(&e))
        fail(StoreFailure::fromSqlite(sqlite->extendedCode(), sqlite->systemErrno(), sqlite->message(), m_path));
    else
        fail(StoreFailure::ofItem(QString::fromUtf8(e.what())));
}

bool ItemTransaction::noteFailure(const std::exception& e)
{
    if (dynamic_cast<const WriteRefused*>(&e))
        return true;
    failOn(e);
    return m_failure->keepsItem();
}

bool ItemTransaction::commit()
{
    if (!m_db)
        return false;
    if (storesNothing()) {
        end("ROLLBACK");
        return false;
    }
    QString error;
    if (m_db->exec("COMMIT", &error) == SQLITE_OK) {
        release();
        return true;
    }
    fail(StoreFailure::fromSqlite(m_db->lastExtendedCode(), m_db->lastSystemErrno(), error, m_path));
    end("ROLLBACK");
    return false;
}

ItemTransaction* ItemTransaction::openFor(const QString& dbPath)
{
    return t_open && t_open->m_path == dbPath ? t_open : nullptr;
}

bool itemStoresNothing()
{
    return t_open && t_open->storesNothing();
}

} // namespace varnel::storage
