#include "storage/ItemTransaction.h"

#include <sqlite3.h>

#include "storage/SqliteConnection.h"

namespace varnel::storage {

namespace {
thread_local ItemTransaction* t_open = nullptr;

bool isBusy(int rc)
{
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}
} // namespace

ItemTransaction::ItemTransaction(const QString& dbPath) : m_path(dbPath)
{
    // Nested items do not happen; an inner one does nothing, and its
    // statements run in the outer transaction.
    if (t_open)
        return;
    try {
        m_db = std::make_unique<SqliteConnection>(dbPath);
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
        return;
    }
    const int rc = m_db->exec("BEGIN IMMEDIATE", &m_error);
    if (rc != SQLITE_OK) {
        m_busy = isBusy(rc);
        m_state = m_busy ? State::Busy : State::Unavailable;
        m_db.reset();
        return;
    }
    m_state = State::Open;
    t_open = this;
}

ItemTransaction::~ItemTransaction()
{
    if (m_state == State::Open)
        end("ROLLBACK");
}

void ItemTransaction::end(const char* sql)
{
    QString ignored;
    m_db->exec(sql, &ignored);
    release();
}

void ItemTransaction::release()
{
    m_state = State::Unavailable;
    if (t_open == this)
        t_open = nullptr;
    m_db.reset();
}

bool ItemTransaction::commit()
{
    if (m_state != State::Open)
        return false;
    const int rc = m_db->exec("COMMIT", &m_error);
    if (rc == SQLITE_OK) {
        release();
        return true;
    }
    m_busy = isBusy(rc);
    end("ROLLBACK");
    return false;
}

SqliteConnection* ItemTransaction::connectionFor(const QString& dbPath)
{
    return t_open && t_open->m_path == dbPath ? t_open->m_db.get() : nullptr;
}

} // namespace varnel::storage
