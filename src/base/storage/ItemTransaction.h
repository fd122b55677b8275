#pragma once
// All database work of one queued item in one transaction, so that an item
// is stored whole or not at all: history and latest state never disagree.
//
// A write transaction takes the write lock at its start (BEGIN IMMEDIATE,
// with the usual busy wait). While it is open, every statement that this
// thread runs on the same database file goes through its connection; other
// threads open their own connections as always.
//
// The first failed statement decides the item's fate: from then on no
// statement of the item changes anything (SQLite may already have rolled the
// transaction back, and a later write would commit on its own), reads still
// run, and commit() rolls everything back. A failure of the database or its
// disk (StoreFailure::keepsItem) is reported once for the item by its caller,
// so the statements' own failure lines are left out (reportedByItem).
//
// A read-only transaction judges an item without storing it: it reads as a
// write transaction would, and refuses every statement that would write.
// Where the disk is full or read-only it reads the database file alone (see
// SqliteConnection::snapshot).
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "storage/StoreFailure.h"

namespace varnel::storage {

class SqliteConnection;

class ItemTransaction {
public:
    enum class Mode { Write, ReadOnly };

    ItemTransaction(const QString& dbPath, Mode mode);
    // Rolls back when not committed.
    ~ItemTransaction();
    ItemTransaction(const ItemTransaction&) = delete;
    ItemTransaction& operator=(const ItemTransaction&) = delete;

    // The transaction is open on a database that holds the station's tables;
    // otherwise failure() says why and the item cannot even be judged.
    bool began() const { return m_db != nullptr; }
    // Why the item is not stored (the first fault of the database that kept
    // it, else the first fault of the item), or nothing.
    const std::optional<StoreFailure>& failure() const { return m_failure; }

    // Commits a write transaction without failures. False when nothing was
    // stored: failure() then says why (nothing for a read-only transaction).
    bool commit();

    // A statement of this transaction failed with `e`. True when the fault is
    // the database's (the caller leaves it to the item's report).
    bool noteFailure(const std::exception& e);

    SqliteConnection& connection() { return *m_db; }
    // A read-only transaction, or one whose item already failed.
    bool storesNothing() const { return m_mode == Mode::ReadOnly || m_failure.has_value(); }

    // The open transaction of this thread on `dbPath`, or null.
    static ItemTransaction* openFor(const QString& dbPath);

private:
    void begin(const std::function<std::unique_ptr<SqliteConnection>()>& open);
    void fail(const StoreFailure& failure);
    void failOn(const std::exception& e);
    void end(const char* sql);
    void release();
    QString m_path;
    Mode m_mode;
    std::unique_ptr<SqliteConnection> m_db;
    std::optional<StoreFailure> m_failure;
};

// True while this thread's item transaction stores nothing (a judgement
// only, or a statement already failed): the writers' statement lines and
// their own failure lines would only repeat what the item's report says.
bool itemStoresNothing();

} // namespace varnel::storage
