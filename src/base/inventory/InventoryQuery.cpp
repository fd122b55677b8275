#include "inventory/InventoryQuery.h"

#include <map>

#include "common/VarnelError.h"
#include "inventory/LocalDays.h"
#include "inventory/RefillTracker.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"

namespace varnel::inventory {

namespace {

using storage::SqliteConnection;

// What the rules and the views read of an instrument.
const QString kDevices = QStringLiteral(
    "SELECT product_id, device_name, media, quality, maxneedkg, percent_status, vessel_type, vessel_diameter, "
    "nominal_volume, user_density, liquid_alarm FROM realtime_data ORDER BY rowid");

// Days before the first one the rules read, so its first report has the day before's last.
constexpr int kRawLeadDays = 1;

struct Kept {
    RefillTracker tracker;
    qint64 fed; // its rows up to this id are in the kept figures
    Days days;
};

DayFigures figuresOf(const Record& r)
{
    DayFigures f;
    const QVariant opening = r.value(QStringLiteral("opening"));
    const QVariant closing = r.value(QStringLiteral("closing"));
    if (!opening.isNull())
        f.opening = opening.toDouble();
    if (!closing.isNull())
        f.closing = closing.toDouble();
    f.fall = r.value(QStringLiteral("fall")).toDouble();
    f.refillRise = r.value(QStringLiteral("refill_rise")).toDouble();
    f.refills = r.value(QStringLiteral("refills")).toInt();
    f.refilled = r.value(QStringLiteral("refilled")).toDouble();
    return f;
}

qint64 scalar(SqliteConnection& db, const QString& sql)
{
    const RecordList rows = db.run(sql, {});
    return rows.isEmpty() || rows.first().isEmpty() ? 0 : rows.first().cbegin().value().toLongLong();
}

// The kept figures of the instruments whose ledger state is current.
std::map<QString, Kept> keptFigures(SqliteConnection& db, const std::map<QString, double>& thresholds,
                                    const Period& period, qint64 fed)
{
    std::map<QString, Kept> kept;
    db.each(QStringLiteral("SELECT s.product_id AS product_id, s.threshold AS threshold, s.carry AS carry, "
                           "s.fed_id AS fed_id FROM inventory_state s WHERE NOT EXISTS "
                           "(SELECT 1 FROM inventory_stale t WHERE t.product_id = s.product_id)"),
            {}, [&](const Record& r) {
                const QString pid = r.value(QStringLiteral("product_id")).toString();
                const auto t = thresholds.find(pid);
                const double threshold = r.value(QStringLiteral("threshold")).toDouble();
                if (t == thresholds.end() || t->second != threshold)
                    return true;
                try {
                    kept.emplace(pid,
                                 Kept{RefillTracker::resume(threshold, r.value(QStringLiteral("carry")).toString()),
                                      r.value(QStringLiteral("fed_id")).toLongLong(),
                                      {}});
                } catch (const VarnelError&) {
                    // Summed again by the ledger; read from the history meanwhile.
                }
                return true;
            });
    db.each(QStringLiteral("SELECT day, product_id, opening, closing, fall, refill_rise, refills, refilled "
                           "FROM inventory_day WHERE product_id IN (SELECT product_id FROM realtime_data) "
                           "AND day BETWEEN ? AND ?"),
            {InventoryRules::firstDayRead(period), period.toDay}, [&](const Record& r) {
                const auto k = kept.find(r.value(QStringLiteral("product_id")).toString());
                if (k != kept.end())
                    k->second.days[r.value(QStringLiteral("day")).toLongLong()] = figuresOf(r);
                return true;
            });
    // The reports stored since the ledger's last cycle.
    db.each(QStringLiteral("SELECT id, product_id, quality, time FROM his_data WHERE id > ? AND quality >= 0 "
                           "AND time IS NOT NULL ORDER BY id"),
            {fed}, [&](const Record& r) {
                const auto k = kept.find(r.value(QStringLiteral("product_id")).toString());
                if (k != kept.end() && r.value(QStringLiteral("id")).toLongLong() > k->second.fed)
                    k->second.tracker.feed(r.value(QStringLiteral("time")).toLongLong(),
                                           r.value(QStringLiteral("quality")).toDouble());
                return true;
            });
    for (auto& [pid, k] : kept) {
        addDays(k.days, k.tracker.takeChanges());
        k.tracker.settle(k.days);
    }
    return kept;
}

// One instrument's days from its history, within `budget` rows (kNoLimit:
// all); nothing past the budget. Used rows are taken off it.
std::optional<Days> daysFromHistory(SqliteConnection& db, const QString& productId, double threshold,
                                    const Period& period, qint64* budget)
{
    const qint64 from = LocalDays::startOf(InventoryRules::firstDayRead(period) - kRawLeadDays);
    RefillTracker tracker(threshold);
    qint64 rows = 0;
    bool over = false;
    // "+id": the instrument's index for the range, the few rows then put in order.
    db.each(QStringLiteral("SELECT quality, time FROM his_data WHERE product_id = ? AND time >= ? "
                           "AND quality >= 0 ORDER BY +id"),
            {productId, from}, [&](const Record& r) {
                if (*budget != InventoryQuery::kNoLimit && ++rows > *budget) {
                    over = true;
                    return false;
                }
                tracker.feed(r.value(QStringLiteral("time")).toLongLong(),
                             r.value(QStringLiteral("quality")).toDouble());
                return true;
            });
    if (over)
        return std::nullopt;
    if (*budget != InventoryQuery::kNoLimit)
        *budget -= rows;
    Days days = tracker.takeChanges();
    tracker.settle(days);
    return days;
}

} // namespace

std::optional<InventoryReport> InventoryQuery::run(const Period& period, const Budget& budget, QString* error)
{
    try {
        SqliteConnection db(SQLConn::dbPath());
        // One snapshot: the ledger may commit a chunk between two statements.
        db.run(QStringLiteral("BEGIN"), {});
        InventoryReport report;
        report.period = period;
        const RecordList devices = db.run(kDevices, {});
        std::map<QString, double> thresholds;
        for (const Record& d : devices) {
            TankInventory tank;
            tank.device = d;
            tank.limits = TankLimits::of(d);
            thresholds[d.value(QStringLiteral("product_id")).toString()] = tank.limits.refillThreshold;
            report.tanks.append(tank);
        }
        const qint64 fed = scalar(db, QStringLiteral("SELECT fed_id FROM inventory_progress WHERE id = 1"));
        const qint64 last = scalar(db, QStringLiteral("SELECT max(id) FROM his_data"));
        report.summed = last > 0 ? std::min(1.0, static_cast<double>(fed) / static_cast<double>(last)) : 1.0;
        // Far behind, the ledger's figures would cost more to bring up to date than the history.
        std::map<QString, Kept> kept;
        if (budget.tailRows == kNoLimit || last - fed <= budget.tailRows)
            kept = keptFigures(db, thresholds, period, fed);

        qint64 historyRows = budget.historyRows;
        for (TankInventory& tank : report.tanks) {
            const QString pid = tank.device.value(QStringLiteral("product_id")).toString();
            std::optional<Days> days;
            if (const auto k = kept.find(pid); k != kept.end())
                days = std::move(k->second.days);
            else
                days = daysFromHistory(db, pid, tank.limits.refillThreshold, period, &historyRows);
            if (!days) {
                tank.pending = true;
                ++report.pending;
                continue;
            }
            tank.inventory = InventoryRules::of(*days, tank.limits, period);
        }
        db.run(QStringLiteral("COMMIT"), {});
        return report;
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        VARNEL_DBLOG(QStringLiteral("inventory: %1").arg(why));
        if (error)
            *error = why;
    }
    return std::nullopt;
}

} // namespace varnel::inventory
