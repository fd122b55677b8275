#pragma once
// The export buttons' common path: the workbook goes to the folder the
// operator's desktop shows under the timestamp name, and the operator is
// told where it went or why nothing was written.
#include <functional>

#include "export/HistoryExport.h"

class QWidget;

namespace varnel {

class PageContext;

// Writes through `write` (given the full path, its ending .xls) while the
// window waits, then shows the success box naming the file written, or logs
// the failure and shows a "消息" box that begins "导出失败". A warning of the
// outcome is logged. Returns the outcome.
ExportOutcome exportToDesktop(QWidget* parent, const PageContext& context,
                              const std::function<ExportOutcome(const QString& filePath)>& write);

} // namespace varnel
