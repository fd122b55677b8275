#pragma once
// What every export does with its file, whatever it holds: the ending of
// the format written, the name it gets once complete (replacing a file or
// numbered beside it), and the checks before anything is read.
#include <QString>

#include "export/HistoryExport.h"

namespace varnel {

class PendingFile;

namespace export_file {

extern const QString kXls;
extern const QString kXlsx;

ExportOutcome failed(const QString& why);
// `path` with `ending`, replacing an .xls or .xlsx one.
QString withEnding(const QString& path, const QString& ending);
// Why the target cannot be written, or nothing.
QString targetProblem(const ExportTarget& target);
// Why the database cannot be read (it is missing), or nothing.
QString missingDatabase();
// Gives the complete `file` the name `path`, replacing a file of that name
// when the target says so, else the first of path, path-1, path-2, ... that
// is free. The outcome names the file.
ExportOutcome place(PendingFile& file, const ExportTarget& target, const QString& path, int records,
                    const QString& warning);

} // namespace export_file
} // namespace varnel
