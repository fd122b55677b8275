#pragma once
// The two spreadsheet exports (alarm history, one instrument's history): the
// records of a search, formatted as the tables show them, written as an .xls
// workbook, or as an .xlsx one when the records do not fit an .xls sheet.
// Shared by the pages and the command-line exporter, so both write the same
// files. No widgets.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "xls/CellText.h"

namespace varnel {

// Times are "yyyy-MM-dd HH:mm:ss" texts as the pickers show them; either
// empty: the query's default range (the last 30 days).
struct AlarmExportQuery {
    QString search;
    QString start;
    QString end;
};

struct DeviceExportQuery {
    QString productId;
    QString start;
    QString end;
};

enum class WorkbookFormat {
    Auto, // .xls up to 65,535 records, .xlsx beyond
    Xls,  // .xls only: more records fail the export
    Xlsx,
};

// Where an export goes. The file name is `path` without a ".xls" or ".xlsx"
// ending, followed by the ending of the format written (a path that already
// ends in it, in any case, is kept as it is).
struct ExportTarget {
    // A path alone: the format chosen by the records, a file there replaced.
    ExportTarget(const QString& filePath = QString()) : path(filePath) {}
    ExportTarget(const QString& filePath, WorkbookFormat f, bool replaceExisting)
        : path(filePath), format(f), replace(replaceExisting)
    {
    }
    QString path;
    WorkbookFormat format = WorkbookFormat::Auto;
    // A file of that name is replaced; otherwise "-1", "-2", ... go before
    // the ending until the name is free (checked and taken in one step).
    bool replace = true;
};

struct ExportOutcome {
    bool ok = false;
    QString path;     // the file written (ok)
    QString fileName; // its name without folder (ok)
    QString error;    // why nothing was written (not ok)
    QString warning;  // written, with something to log (texts cut)
    int records = 0;  // records written, header row not counted
};

class HistoryExport {
public:
    // Records of an .xls sheet below its header.
    static constexpr int kMaxXlsRecords = 65535;
    // A cell text longer than this is cut to kMaxCellText - 1 characters and "…".
    static constexpr int kMaxCellText = xls::kMaxTextLength;

    // The folder the operator's desktop shows: the user's XDG desktop
    // directory, else ~/Desktop; created when missing (the folders made are
    // added to `created`, deepest first). Empty (and `error` set) when it
    // cannot be made.
    static QString desktopFolder(QString* error = nullptr, QStringList* created = nullptr);
    // "yyyyMMddHHmmss.xls" of the local time `now`.
    static QString timestampFileName(const QDateTime& now);
    // Runs `write` with the desktop folder's path of the timestamp name of
    // `now`. When the export fails, a desktop folder made for it is removed
    // again (if it is still empty).
    static ExportOutcome intoDesktopFolder(const QDateTime& now,
                                           const std::function<ExportOutcome(const QString& path)>& write);

    // Writes the workbook through a file in the target's folder that gets its
    // name only when complete, so a failed export leaves no file behind.
    static ExportOutcome exportAlarms(const AlarmExportQuery& query, const ExportTarget& target);
    static ExportOutcome exportDeviceHistory(const DeviceExportQuery& query, const ExportTarget& target);
};

} // namespace varnel
