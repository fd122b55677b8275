#include "storage/StoreFailure.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

namespace varnel::storage {

namespace {
bool folderWritable(const QString& dbPath)
{
    return ::access(QFile::encodeName(QFileInfo(dbPath).absolutePath()).constData(), W_OK) == 0;
}
} // namespace

QString StoreFailure::reason() const
{
    switch (kind) {
    case Kind::Full:
        return QStringLiteral("磁盘已满");
    case Kind::ReadOnly:
        return QStringLiteral("只读");
    case Kind::Missing:
        return QStringLiteral("文件丢失");
    case Kind::Corrupt:
        return QStringLiteral("数据库损坏");
    default:
        return message;
    }
}

StoreFailure StoreFailure::fromSqlite(int extendedCode, int systemErrno, const QString& message, const QString& dbPath)
{
    // The file was unlinked or renamed under an open connection.
    if (extendedCode == SQLITE_READONLY_DBMOVED)
        return {Kind::Missing, message};
    // SQLite says "disk I/O error" for much that the system names exactly
    // (a shared-memory file of the write-ahead log that cannot grow).
    if (systemErrno == ENOSPC || systemErrno == EDQUOT)
        return {Kind::Full, message};
    if (systemErrno == EROFS)
        return {Kind::ReadOnly, message};
    switch (extendedCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {Kind::Busy, message};
    case SQLITE_FULL:
        return {Kind::Full, message};
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return {Kind::ReadOnly, message};
    case SQLITE_CANTOPEN:
        if (!QFileInfo::exists(dbPath))
            return {Kind::Missing, message};
        // The journal beside the file cannot be made.
        if (!folderWritable(dbPath))
            return {Kind::ReadOnly, message};
        return {Kind::Other, message};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {Kind::Corrupt, message};
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return {Kind::Item, message};
    case SQLITE_ERROR:
        // On the station's own tables (checked when the item's transaction
        // begins) a plain error comes from the statement, not the file.
        return {Kind::Item, message};
    default:
        return {Kind::Other, message};
    }
}

} // namespace varnel::storage
