#pragma once
// The inventory workbook (.xlsx) of a range of days: sheet "汇总" with one
// row per instrument, sheet "每日明细" with one row per instrument and day
// with data. Unlike the history exports its cells are numbers where they are
// numbers (weights in kg with one decimal, counts, days to empty), so they
// add up in a spreadsheet; dates are "yyyy-MM-dd" texts, a blank cell where
// there is none. Shared by the page's "导出数据" and varnel-export.
#include "export/HistoryExport.h"
#include "inventory/InventoryQuery.h"

namespace varnel {

class InventoryExport {
public:
    static const QStringList& summaryHeader();
    static const QStringList& dayHeader();

    // Reads the inventory of `period` (the whole history where the daily
    // figures are not ready) and writes it, as the other exports write
    // theirs: a file that gets its name only when complete, nothing on failure.
    static ExportOutcome exportPeriod(const inventory::Period& period, const ExportTarget& target);
};

} // namespace varnel
