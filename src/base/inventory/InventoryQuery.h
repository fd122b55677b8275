#pragma once
// The inventory of every instrument over a range of days, as the page and
// the workbook show it: one entry per realtime_data row, in the tank list's
// order.
//
// Read in one snapshot of the database: the daily figures the ledger keeps,
// with the reports stored since its last cycle added in memory, so the
// report is as current as the history. An instrument whose figures are not
// ready (the ledger is still summing a long history, a row of it was
// deleted, its tank data changed) is read from its history instead, from 15
// days before the range on, within a budget of rows; past the budget it is
// left pending. Nothing is written, so a read-only connection serves.
#include <QString>
#include <QVector>
#include <optional>

#include "common/Record.h"
#include "inventory/InventoryRules.h"
#include "inventory/TankLimits.h"

namespace varnel::inventory {

struct TankInventory {
    Record device; // product_id, device_name, media, quality, maxneedkg, percent_status, ...
    TankLimits limits;
    bool pending = false; // no figures yet: `inventory` is empty
    Inventory inventory;

    // Reported in the range: a tank without a report in it has no totals of it.
    bool reported() const { return !pending && !inventory.days.isEmpty(); }
};

struct InventoryReport {
    Period period;
    QVector<TankInventory> tanks;
    int pending = 0;   // tanks left pending
    double summed = 1; // share of the history the ledger has summed (0 to 1)
};

class InventoryQuery {
public:
    static constexpr qint64 kNoLimit = -1;
    // What a read may cost: rows of history read for figures that are not
    // ready (past them a tank is pending), and reports stored since the
    // ledger's last cycle added to the kept figures (more mean the ledger is
    // far behind, summing a long history: the history is read instead).
    struct Budget {
        qint64 historyRows;
        qint64 tailRows;
    };
    // The page: a moment's reading, whatever the state of the figures.
    static constexpr Budget kPage{100000, 200000};
    // An export: every tank, the history read where it must be (slower).
    static constexpr Budget kComplete{kNoLimit, 5000000};

    // Nothing (logged, with the reason in `error`) when the database cannot
    // be read.
    static std::optional<InventoryReport> run(const Period& period, const Budget& budget, QString* error = nullptr);
};

} // namespace varnel::inventory
