#include "storage/ThreadConnection.h"

#include <QFile>
#include <sys/stat.h>

#include "storage/SqliteConnection.h"

namespace varnel::storage {

namespace {
thread_local ThreadConnection* t_installed = nullptr;
} // namespace

ThreadConnection::ThreadConnection(const QString& dbPath) : m_path(dbPath), m_outer(t_installed)
{
    t_installed = this;
}

ThreadConnection::~ThreadConnection()
{
    m_db.reset();
    // Holders need not end in the reverse order of their making (two windows).
    for (ThreadConnection** c = &t_installed; *c; c = &(*c)->m_outer) {
        if (*c == this) {
            *c = m_outer;
            break;
        }
    }
}

ThreadConnection* ThreadConnection::forPath(const QString& dbPath)
{
    for (ThreadConnection* c = t_installed; c; c = c->m_outer)
        if (c->m_path == dbPath)
            return c;
    return nullptr;
}

bool ThreadConnection::identify(const QString& path, FileId* id)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id->device = static_cast<unsigned long long>(st.st_dev);
    id->inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

SqliteConnection& ThreadConnection::connection()
{
    FileId now;
    const bool present = identify(m_path, &now);
    // SQLite closes a connection to a moved or deleted file without touching
    // the -wal and -shm now beside the path, which belong to the new file.
    if (m_db && !(present && now == m_file))
        m_db.reset();
    if (!m_db) {
        // Identified before opening: a file replaced in between is only
        // opened once more, never kept as the wrong one.
        m_db = std::make_unique<SqliteConnection>(m_path);
        m_file = now;
        ++m_opens;
    }
    return *m_db;
}

void ThreadConnection::failed()
{
    m_db.reset();
}

} // namespace varnel::storage
