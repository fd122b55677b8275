#pragma once
// The disk space both logs may take together, their rotated files included.
// Before a log writes, it asks its budget for room; once the total would pass
// the limit, the oldest rotated files of either log are deleted first. A live
// file is rotated early once it holds an eighth of the limit (a busy day, a
// flood of lines), so no file grows past the limit and deleting the oldest
// piece never takes much of the recent log.
#include <QString>
#include <QStringList>
#include <mutex>

namespace varnel {

class LogBudget {
public:
    static constexpr qint64 kMebibyte = 1024 * 1024;
    static constexpr qint64 kDefaultBytes = 1024 * kMebibyte;
    static constexpr qint64 kMinimumBytes = kMebibyte;

    // Throws VarnelError below kMinimumBytes.
    explicit LogBudget(qint64 totalBytes);

    qint64 totalBytes() const { return m_total; }
    // The most a live file holds before it is rotated early.
    qint64 pieceBytes() const { return m_total / 8; }

    // Counts the live file at `livePath` and its rotated files ("<name>.YYYYMMDD"
    // and "<name>.YYYYMMDD.N" beside it) from now on.
    void add(const QString& livePath);
    void remove(const QString& livePath);

    // Room for `bytes` more: deletes rotated files, oldest first, when the total
    // would pass the limit. False when even then it would: the caller drops
    // what it meant to write rather than fill the disk.
    bool reserve(qint64 bytes);

    // Held while a log renames its files, so a deletion never meets a rename
    // halfway. Taken after the log's own lock, never before it.
    std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(m_mutex); }

    // What the budget counts now, looked up on disk (tests, figures).
    qint64 usedBytes();

private:
    struct File {
        QString path;
        qint64 size = 0;
        qint64 modifiedNs = 0;
    };
    // Live and rotated files on disk; rotated ones oldest first.
    qint64 scanLocked(QList<File>* rotated) const;

    const qint64 m_total;
    std::mutex m_mutex;
    QStringList m_logs;
    qint64 m_used = 0; // an estimate between scans: what was reserved since
};

} // namespace varnel
