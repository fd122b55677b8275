#pragma once
// Why a processed report could not be stored, sorted by what it means for the
// report: a fault of the database or its disk keeps the report for a retry;
// a fault of the report itself (a constraint it breaks) never goes away by
// waiting.
#include <QString>

namespace varnel::storage {

struct StoreFailure {
    enum class Kind {
        Item,     // this report cannot be stored as it is
        Busy,     // another program held the lock for the whole busy wait
        Full,     // no space on the disk
        ReadOnly, // the file or its folder cannot be written
        Missing,  // the file is gone
        Corrupt,  // not a database, damaged, or not the station's
        Other,    // any other fault of the database (I/O, memory, ...)
    };
    Kind kind = Kind::Other;
    QString message; // SQLite's text, or the failure's own

    // True for every kind but Item: waiting can mend it.
    bool keepsItem() const { return kind != Kind::Item; }
    // The operator's words for it, as the head bar shows them.
    QString reason() const;
    bool operator==(const StoreFailure& o) const { return kind == o.kind && message == o.message; }

    // From SQLite's extended result code and the system's error number behind
    // it (0 when none); `dbPath` tells a missing file from a folder that
    // cannot be written when SQLite could not open one.
    static StoreFailure fromSqlite(int extendedCode, int systemErrno, const QString& message, const QString& dbPath);
    static StoreFailure ofItem(const QString& message) { return {Kind::Item, message}; }
};

} // namespace varnel::storage
