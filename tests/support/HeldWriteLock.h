#pragma once
// Another program (a backup tool, a technician's sqlite3) holding a
// database's write lock: BEGIN IMMEDIATE on a connection of its own, held
// until release() or destruction.
#include <QMutex>
#include <QString>

struct sqlite3;

namespace varnel::test {

class HeldWriteLock {
public:
    // `alsoRun`: statements run inside the held transaction, committed on release.
    explicit HeldWriteLock(const QString& path, const QString& alsoRun = {});
    ~HeldWriteLock();
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

    // The lock was taken (and `alsoRun` ran).
    bool ok() const { return m_ok; }
    // Commits and closes the connection; safe from another thread and more than once.
    void release();

private:
    QMutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

} // namespace varnel::test
