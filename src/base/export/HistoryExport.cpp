#include "export/HistoryExport.h"

// Placeholder until the workbook writer lands: every export reports failure.
namespace varnel {

QString HistoryExport::desktopFolder(QString* error)
{
    if (error)
        *error = QStringLiteral("export not available");
    return QString();
}

QString HistoryExport::timestampFileName(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".xls");
}

ExportOutcome HistoryExport::exportAlarms(const AlarmExportQuery&, const QString&)
{
    ExportOutcome out;
    out.error = QStringLiteral("export not available");
    return out;
}

ExportOutcome HistoryExport::exportDeviceHistory(const DeviceExportQuery&, const QString&)
{
    ExportOutcome out;
    out.error = QStringLiteral("export not available");
    return out;
}

} // namespace varnel
