#pragma once
// Reads an .xls file back the way other programs do, for the tests: with
// libfreexl in process, and with Python's xlrd (Debian's python3-xlrd) in a
// child process. A blank cell reads as "", a text cell as its text; any
// other kind of cell, or an empty text cell, is listed in `problems`.
#include <QString>
#include <QStringList>
#include <QVector>

namespace varnel::test {

struct SheetReadBack {
    bool opened = false;
    QString error;              // why the file could not be read
    QStringList sheetNames;
    QVector<QStringList> rows;  // every row, every column up to the widest
    QStringList problems;
    // libfreexl only
    unsigned biffVersion = 0;
    unsigned codePage = 0;
    unsigned stringCount = 0;   // entries of the shared string table
    // xlrd only: what xlrd warned about while reading (it reports format
    // inconsistencies it tolerates this way)
    QString warnings;
};

SheetReadBack readWithFreexl(const QString& path);
SheetReadBack readWithXlrd(const QString& path);

// The named stream of a compound file as xlrd's own compound-file reader
// extracts it: its size and SHA-256 (hex), or an error.
struct StreamReadBack {
    bool ok = false;
    QString error;
    qint64 size = 0;
    QString sha256;
    QString warnings;
};
StreamReadBack streamWithXlrd(const QString& path, const QString& streamName);

} // namespace varnel::test
