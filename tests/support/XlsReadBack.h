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
    QString error; // why the file could not be read
    QStringList sheetNames;
    QVector<QStringList> rows; // every row, every column up to the widest
    QStringList problems;
    // libfreexl only
    unsigned biffVersion = 0;
    unsigned codePage = 0;
    unsigned stringCount = 0; // entries of the shared string table
    // xlrd only: what xlrd warned about while reading (it reports format
    // inconsistencies it tolerates this way)
    QString warnings;
};

SheetReadBack readWithFreexl(const QString& path);
SheetReadBack readWithXlrd(const QString& path);
// Every sheet of an .xlsx file as Python's openpyxl (Debian's
// python3-openpyxl) reads it, the texts decoded as Excel and LibreOffice
// decode them. A text cell reads as its text, a blank as "", a number as its
// Python repr; any cell but a text is listed in `problems`.
struct WorkbookReadBack {
    bool opened = false;
    QString error;
    QStringList sheetNames;
    QVector<QVector<QStringList>> sheets; // rows of each sheet, padded to the widest
    QStringList problems;
    // The first sheet as SheetReadBack, for comparing with the .xls readers.
    SheetReadBack first() const;
};
WorkbookReadBack readWithOpenpyxl(const QString& path);

// How the first sheet of an .xls (xlrd) or .xlsx (openpyxl) file looks.
struct SheetLook {
    bool ok = false;
    QString error;
    QVector<double> widths;   // per column as stored, with the padding; 0: the default
    QVector<bool> headerBold; // row 0, per cell
    QStringList headerBottom; // row 0's bottom line per cell: "thin", "" for none
    int frozenRows = 0;
    QString warnings;
};
SheetLook lookOf(const QString& path);

// Every sheet of an .xlsx file as openpyxl reads it, with each cell's kind:
// "s:<text>", "n:<number, 10 digits>|<number format>", "" for a blank.
struct TypedSheet {
    QString name;
    QVector<QStringList> rows;
    QVector<double> widths;   // per column as stored; 0: the default
    QVector<bool> headerBold; // row 0, per cell
    int frozenRows = 0;
};
struct TypedWorkbook {
    bool ok = false;
    QString error;
    QVector<TypedSheet> sheets;
};
TypedWorkbook readTyped(const QString& path);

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
