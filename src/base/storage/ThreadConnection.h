#pragma once
// One database connection for the life of a thread that queries on every
// report (the serial link's configuration lookup between a report and its
// acknowledgement, the cloud forward's bookkeeping, the window's refreshes), instead of a connection
// opened and closed per statement. While it exists, the statements this
// thread runs on that file go through it; an ItemTransaction of the same
// thread still comes first.
//
// It opens when first needed and again after a failure: a failed statement
// drops it, and so does a file that is no longer the one it opened (replaced
// by a restored copy, or deleted), which is checked before every statement.
// Opening never creates the file, so a deleted database fails each statement
// (logged by the caller) until the file is back, instead of being replaced by
// an empty one under the station.
//
// While it is open the database's -wal and -shm files stay (the other
// connections' closes no longer find themselves the last one).
#include <QString>
#include <memory>

namespace varnel::storage {

class SqliteConnection;

class ThreadConnection {
public:
    // Installs it for the calling thread; it must be destroyed on that thread.
    explicit ThreadConnection(const QString& dbPath);
    ~ThreadConnection();
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;

    // The calling thread's connection holder for `dbPath`, or null.
    static ThreadConnection* forPath(const QString& dbPath);

    // The open connection, (re)opened as need be; throws VarnelError when
    // the file cannot be opened.
    SqliteConnection& connection();
    // A statement on it failed: the next one opens afresh.
    void failed();

    // How often a connection was opened so far (for tests and benchmarks).
    int opens() const { return m_opens; }

private:
    struct FileId {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
    };
    static bool identify(const QString& path, FileId* id);

    QString m_path;
    std::unique_ptr<SqliteConnection> m_db;
    FileId m_file;
    int m_opens = 0;
    ThreadConnection* m_outer = nullptr;
};

} // namespace varnel::storage
