#include "gui/DesktopExport.h"

#include <QApplication>
#include <QDateTime>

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
        outcome = HistoryExport::intoDesktopFolder(QDateTime::fromMSecsSinceEpoch(context.clock()->nowMs()), write);
    }
    if (!outcome.warning.isEmpty())
        VARNEL_ERRLOG(context.error_log(), QStringLiteral("export %1: %2").arg(outcome.fileName, outcome.warning));
    if (outcome.ok) {
        boxes::success(parent, context.base_dir(), QStringLiteral("已保存到桌面, 名称为:") + outcome.fileName);
    } else {
        VARNEL_ERRLOG(context.error_log(), QStringLiteral("export failed: %1").arg(outcome.error));
        boxes::inform(parent, QStringLiteral("消息"), QStringLiteral("导出失败: ") + outcome.error);
    }
    return outcome;
}

} // namespace varnel
