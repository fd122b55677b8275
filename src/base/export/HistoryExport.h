#pragma once
// The two spreadsheet exports (alarm history, one instrument's history): the
// records of a search, formatted as the tables show them, written as an .xls
// workbook. Shared by the pages and the command-line exporter, so both write
// the same files. No widgets.
#include <QDateTime>
#include <QString>

namespace varnel {

// Times are "yyyy-MM-dd HH:mm:ss" texts as the pickers show them.
struct AlarmExportQuery {
    QString search;
    QString start;
    QString end;
};

// Empty start and end: the query's default range (the last 30 days).
struct DeviceExportQuery {
    QString productId;
    QString start;
    QString end;
};

struct ExportOutcome {
    bool ok = false;
    QString path;      // the file written (ok)
    QString fileName;  // its name without folder (ok)
    QString error;     // why nothing was written (not ok)
    int records = 0;   // records written, header row not counted
};

class HistoryExport {
public:
    // The folder the operator's desktop shows: the user's XDG desktop
    // directory, else ~/Desktop; created when missing. Empty (and `error`
    // set) when it cannot be made.
    static QString desktopFolder(QString* error = nullptr);
    // "yyyyMMddHHmmss.xls" of the local time `now`.
    static QString timestampFileName(const QDateTime& now);

    // Writes the workbook to `filePath` through a temporary file in the same
    // folder renamed over it, so a failed export never leaves half a file
    // under the final name. A file of that name is replaced.
    static ExportOutcome exportAlarms(const AlarmExportQuery& query, const QString& filePath);
    static ExportOutcome exportDeviceHistory(const DeviceExportQuery& query, const QString& filePath);
};

} // namespace varnel
