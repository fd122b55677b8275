#pragma once
// All database work of one queued item in one write transaction, so that a
// database held by another program (a backup tool) makes the whole item wait
// for the next attempt instead of losing some of its rows: history and latest
// state never disagree.
//
// The transaction takes the write lock at its start (BEGIN IMMEDIATE, with
// the usual busy wait). While it is open, every statement that this thread
// runs on the same database file goes through its connection; other threads
// open their own connections as always.
#include <QString>
#include <memory>

namespace varnel::storage {

class SqliteConnection;

class ItemTransaction {
public:
    enum class State {
        Open,         // the write lock is held; statements of this thread use it
        Busy,         // another connection held the lock for the whole busy wait
        Unavailable,  // the database cannot be opened; statements fail on their own
    };

    explicit ItemTransaction(const QString& dbPath);
    // Rolls back when not committed.
    ~ItemTransaction();
    ItemTransaction(const ItemTransaction&) = delete;
    ItemTransaction& operator=(const ItemTransaction&) = delete;

    State state() const { return m_state; }
    // SQLite's message when the transaction could not begin or commit.
    QString error() const { return m_error; }

    // Commits. False when the commit met a busy database (everything is
    // rolled back then) or failed otherwise; error() tells which.
    bool commit();
    bool lastFailureWasBusy() const { return m_busy; }

    // The connection statements of this thread use for `dbPath`, or null.
    static SqliteConnection* connectionFor(const QString& dbPath);

private:
    void end(const char* sql);
    void release();
    QString m_path;
    std::unique_ptr<SqliteConnection> m_db;
    State m_state = State::Unavailable;
    QString m_error;
    bool m_busy = false;
};

} // namespace varnel::storage
