#include "gui/DesktopExport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include "common/Clock.h"
#include "gui/MessageBoxes.h"
#include "gui/PageContext.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace {

// The export runs in the GUI thread, so input waits anyway; the cursor says so.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

ExportOutcome exportToDesktop(QWidget* parent, const PageContext& context,
                              const std::function<ExportOutcome(const QString& filePath)>& write)
{
    ExportOutcome outcome;
    {
        WaitCursor wait;
        QString why;
        const QString folder = HistoryExport::desktopFolder(&why);
        if (folder.isEmpty()) {
            outcome.error = why.isEmpty() ? QStringLiteral("no desktop folder") : why;
        } else {
            const QDateTime now = QDateTime::fromMSecsSinceEpoch(context.clock()->nowMs());
            outcome = write(QDir(folder).filePath(HistoryExport::timestampFileName(now)));
        }
    }
    if (outcome.ok) {
        boxes::success(parent, context.base_dir(), QStringLiteral("已保存到桌面, 名称为:") + outcome.fileName);
    } else {
        VARNEL_ERRLOG(context.error_log(), QStringLiteral("export failed: %1").arg(outcome.error));
        boxes::inform(parent, QStringLiteral("消息"), QStringLiteral("导出失败: ") + outcome.error);
    }
    return outcome;
}

} // namespace varnel
