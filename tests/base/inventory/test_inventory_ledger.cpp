// The daily figures the station keeps (InventoryLedger) and the report read
// from them (InventoryQuery) against the rules applied to the whole history:
// kept in small chunks and across cycles, with reports stored since the last
// cycle, after a deleted history row, new tank data, a database locked by
// another program, and with the figures not summed yet.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>

#include "inventory/InventoryLedger.h"
#include "inventory/InventoryQuery.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"
#include "support/HeldWriteLock.h"
#include "support/InventorySeries.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;
using namespace varnel::inventory;
using varnel::test::dayNumber;
using varnel::test::localSeconds;

namespace {

constexpr int kDays = 30;
const QString kSteady = QStringLiteral("2010001"); // hourly use, refills (one across midnight), faults
const QString kNoisy = QStringLiteral("2010002");  // at rest with the gauge's noise, one refill
const QString kNoTank = QStringLiteral("2010003"); // no tank data: no weights

// Weights of kSteady on day `d`, hour `h`: 8 kg an hour, a delivery of
// 1,800 kg every 9 days in two reports, 23:00 and midnight, a level fault on
// day 5.
double steadyWeight(int d, int h)
{
    const int hours = d * 24 + h;
    if (d == 5 && h >= 10 && h < 13)
        return -32768;
    double w = 1800 - 8.0 * hours;
    for (int n = 1; n * 9 * 24 - 1 <= hours; ++n) {
        const int start = n * 9 * 24 - 1; // 23:00 of day 9n - 1
        w += hours >= start + 2 ? 1800 : 900 * (hours - start + 1);
    }
    return w;
}

double noisyWeight(int d, int h)
{
    static const int noise[] = {0, 3, -2, 4, -4, 1, -1, 2};
    return (d >= 20 ? 4000 : 2000) + noise[(d * 24 + h) % 8];
}

class InventoryLedgerTest : public ::testing::Test {
protected:
    InventoryLedgerTest() : db(dir), log(std::make_unique<ErrorLog>(dir.file(QStringLiteral("/log/error.log"))))
    {
        ErrorLog::setInstance(log.get());
        db.exec(
            "INSERT INTO realtime_data (product_id, device_name, vessel_type, vessel_diameter, nominal_volume, "
            "media, liquid_alarm, quality, maxneedkg, percent_status) VALUES "
            "('2010001', '一号罐', 0, 1900, 2000, 0, '10,90', 900, -90, 0), "
            "('2010002', '二号罐', 0, 1900, 50000, 0, '10,90', 4000, 16250, 0), "
            "('2010003', '三号罐', 0, NULL, NULL, NULL, NULL, -32768, -1, 116)");
    }
    ~InventoryLedgerTest() override { ErrorLog::setInstance(nullptr); }

    // Hourly reports of every instrument for days [from, to), in one transaction.
    void addReports(int from, int to)
    {
        QStringList rows;
        for (int d = from; d < to; ++d) {
            for (int h = 0; h < 24; ++h) {
                const qint64 t = localSeconds(d, "00:00") + h * 3600;
                for (const auto& [pid, weight] :
                     {std::pair{kSteady, steadyWeight(d, h)}, {kNoisy, noisyWeight(d, h)}, {kNoTank, -32768.0}})
                    rows << QStringLiteral("('%1', %2, %3, %4, %4)")
                                .arg(pid)
                                .arg(weight)
                                .arg(weight < 0 ? 116 : 0)
                                .arg(t);
            }
        }
        ASSERT_TRUE(db.exec("INSERT INTO his_data (product_id, quality, percent_status, time, create_time) VALUES " +
                            rows.join(",")));
    }

    // The rules on the whole stored history, in the order stored.
    Inventory fromHistory(const QString& pid, const Period& period) const
    {
        const RecordList device = db.query("SELECT * FROM realtime_data WHERE product_id = ?", {pid});
        const TankLimits limits = TankLimits::of(device.value(0));
        RefillTracker t(limits.refillThreshold);
        for (const Record& r : db.query("SELECT quality, time FROM his_data WHERE product_id = ? ORDER BY id", {pid}))
            t.feed(r.value("time").toLongLong(), r.value("quality").toDouble());
        Days days = t.takeChanges();
        t.settle(days);
        return InventoryRules::of(days, limits, period);
    }

    // What is kept in inventory_day for `pid`, against the tracker on the whole history.
    void expectKeptDaysAsHistory(const QString& pid) const
    {
        RefillTracker t(TankLimits::of(db.query("SELECT * FROM realtime_data WHERE product_id = ?", {pid}).value(0))
                            .refillThreshold);
        for (const Record& r : db.query("SELECT quality, time FROM his_data WHERE product_id = ? ORDER BY id", {pid}))
            t.feed(r.value("time").toLongLong(), r.value("quality").toDouble());
        const Days history = t.takeChanges();
        const RecordList kept = db.query(
            "SELECT day, opening, closing, fall, refill_rise, refills, refilled FROM inventory_day "
            "WHERE product_id = ? ORDER BY day",
            {pid});
        ASSERT_EQ(kept.size(), static_cast<int>(history.size())) << pid.toStdString();
        auto it = history.begin();
        for (const Record& r : kept) {
            SCOPED_TRACE(r.value("day").toLongLong() - dayNumber(0));
            EXPECT_EQ(r.value("day").toLongLong(), it->first);
            EXPECT_DOUBLE_EQ(r.value("opening").toDouble(), it->second.opening.value_or(-1));
            EXPECT_DOUBLE_EQ(r.value("closing").toDouble(), it->second.closing.value_or(-1));
            EXPECT_NEAR(r.value("fall").toDouble(), it->second.fall, 1e-6);
            EXPECT_NEAR(r.value("refill_rise").toDouble(), it->second.refillRise, 1e-6);
            EXPECT_EQ(r.value("refills").toInt(), it->second.refills);
            EXPECT_NEAR(r.value("refilled").toDouble(), it->second.refilled, 1e-6);
            ++it;
        }
    }

    static void expectSame(const Inventory& got, const Inventory& want)
    {
        EXPECT_NEAR(got.consumed, want.consumed, 1e-6);
        EXPECT_NEAR(got.refilled, want.refilled, 1e-6);
        EXPECT_EQ(got.refills, want.refills);
        EXPECT_EQ(got.dailyMean.has_value(), want.dailyMean.has_value());
        EXPECT_NEAR(got.dailyMean.value_or(0), want.dailyMean.value_or(0), 1e-6);
        EXPECT_EQ(got.daysToEmpty, want.daysToEmpty);
        EXPECT_EQ(got.lowLevelDate, want.lowLevelDate);
        EXPECT_EQ(got.abnormalDays, want.abnormalDays);
        ASSERT_EQ(got.days.size(), want.days.size());
        for (int i = 0; i < got.days.size(); ++i) {
            EXPECT_EQ(got.days[i].date, want.days[i].date);
            EXPECT_NEAR(got.days[i].consumption, want.days[i].consumption, 1e-6);
            EXPECT_EQ(got.days[i].refills, want.days[i].refills);
        }
    }

    // The query of `period` as the rules on the whole history give it, for every instrument.
    void expectReportAsHistory(const Period& period, const InventoryQuery::Budget& budget = InventoryQuery::kComplete)
    {
        const std::optional<InventoryReport> report = InventoryQuery::run(period, budget);
        ASSERT_TRUE(report);
        ASSERT_EQ(report->tanks.size(), 3);
        EXPECT_EQ(report->pending, 0);
        for (const TankInventory& tank : report->tanks) {
            const QString pid = tank.device.value("product_id").toString();
            SCOPED_TRACE(pid.toStdString());
            EXPECT_FALSE(tank.pending);
            expectSame(tank.inventory, fromHistory(pid, period));
        }
    }

    static Period period(int from, int to, int today)
    {
        return {dayNumber(from), dayNumber(to), localSeconds(today, "12:00")};
    }

    test::TempProgramDir dir;
    test::TestDatabase db;
    std::unique_ptr<ErrorLog> log;
};

TEST_F(InventoryLedgerTest, KeptInChunksAndCyclesAsTheHistoryGives)
{
    addReports(0, 12);
    InventoryLedger ledger(db.path(), log.get());
    ledger.setChunkRows(7);
    ledger.setInstrumentsPerWrite(1);
    ASSERT_TRUE(ledger.runCycle());
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);

    // The next days, in a second cycle.
    addReports(12, kDays);
    ASSERT_TRUE(ledger.runCycle());
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);
    EXPECT_EQ(db.scalar("SELECT fed_id FROM inventory_progress").toLongLong(),
              db.scalar("SELECT max(id) FROM his_data WHERE quality >= 0").toLongLong());

    // A new ledger (the station started again) goes on from what was kept.
    addReports(kDays, kDays + 2);
    InventoryLedger again(db.path(), log.get());
    ASSERT_TRUE(again.runCycle());
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);
    expectReportAsHistory(period(kDays - 7, kDays + 1, kDays + 1));
}

// A chunk's instruments are written a few at a time; the progress moves in
// the last write. Cut short after some of them (kill -9, a full disk), the
// rows are read again from the progress, and counted once.
TEST_F(InventoryLedgerTest, AChunkCutShortIsCountedOnce)
{
    addReports(0, 20);
    InventoryLedger ledger(db.path(), log.get());
    ASSERT_TRUE(ledger.runCycle());
    addReports(20, kDays);
    {
        InventoryLedger cut(db.path(), log.get());
        ASSERT_TRUE(cut.runCycle());
    }
    // What a cut after the instruments' writes leaves: the progress behind them.
    db.exec("UPDATE inventory_progress SET fed_id = (SELECT min(id) FROM his_data WHERE time >= " +
            QString::number(localSeconds(20, "00:00")) + ")");
    expectReportAsHistory(period(15, kDays - 1, kDays));
    InventoryLedger again(db.path(), log.get());
    ASSERT_TRUE(again.runCycle());
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);
    expectReportAsHistory(period(15, kDays - 1, kDays));
}

TEST_F(InventoryLedgerTest, ReportsStoredSinceTheLastCycleAreCounted)
{
    addReports(0, 18); // ends with a refill rising across midnight
    InventoryLedger ledger(db.path(), log.get());
    ASSERT_TRUE(ledger.runCycle());
    expectReportAsHistory(period(15, 17, 18)); // the refill still rising counts
    addReports(18, 20);
    for (const Period& p : {period(10, 19, 20), period(0, 19, 20), period(17, 17, 20), period(15, 21, 19)}) {
        SCOPED_TRACE(p.fromDay - dayNumber(0));
        expectReportAsHistory(p);
    }
}

TEST_F(InventoryLedgerTest, ADeletedHistoryRowIsSummedAgain)
{
    addReports(0, kDays);
    InventoryLedger ledger(db.path(), log.get());
    ASSERT_TRUE(ledger.runCycle());
    // The alarm history deletes a report in the middle of a refill.
    const qlonglong id = db.scalar("SELECT id FROM his_data WHERE product_id = ? AND time = ?",
                                   {kSteady, localSeconds(18, "00:00")})
                             .toLongLong();
    ASSERT_TRUE(SQLConn::delHisDataById(QString::number(id)));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM inventory_stale").toInt(), 1);
    expectReportAsHistory(period(10, 25, 26)); // from the history meanwhile
    ASSERT_TRUE(ledger.runCycle());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM inventory_stale").toInt(), 0);
    expectKeptDaysAsHistory(kSteady);
    expectReportAsHistory(period(10, 25, 26));
}

TEST_F(InventoryLedgerTest, AStateThatCannotBeReadIsSummedAgain)
{
    addReports(0, 10);
    {
        InventoryLedger first(db.path(), log.get());
        ASSERT_TRUE(first.runCycle());
    }
    db.query("UPDATE inventory_state SET carry = '{\"w\":' WHERE product_id = ?", {kSteady});
    addReports(10, 20);
    expectReportAsHistory(period(5, 19, 20)); // from the history meanwhile
    InventoryLedger again(db.path(), log.get());
    ASSERT_TRUE(again.runCycle());
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);
    expectReportAsHistory(period(5, 19, 20));
    EXPECT_EQ(test::readTextLines(log->filePath()).filter("inventory of 2010001 is summed again").size(), 1);
}

TEST_F(InventoryLedgerTest, NewTankDataSumAgainWithTheirThreshold)
{
    addReports(0, kDays);
    InventoryLedger ledger(db.path(), log.get());
    ASSERT_TRUE(ledger.runCycle());
    const double before = db.scalar("SELECT threshold FROM inventory_state WHERE product_id = ?", {kNoisy}).toDouble();
    db.query("UPDATE realtime_data SET nominal_volume = 200000 WHERE product_id = ?", {kNoisy});
    expectReportAsHistory(period(10, 25, 26));
    ASSERT_TRUE(ledger.runCycle());
    const double after = db.scalar("SELECT threshold FROM inventory_state WHERE product_id = ?", {kNoisy}).toDouble();
    EXPECT_DOUBLE_EQ(before, 405);
    EXPECT_DOUBLE_EQ(after, 1620);
    expectKeptDaysAsHistory(kNoisy);
    expectReportAsHistory(period(10, 25, 26));
}

TEST_F(InventoryLedgerTest, ADatabaseLockedByAnotherProgramIsCaughtUpLater)
{
    storage::setBusyTimeoutForTests(200);
    addReports(0, 10);
    InventoryLedger ledger(db.path(), log.get());
    ledger.setChunkRows(50);
    ASSERT_TRUE(ledger.runCycle());
    addReports(10, 20);
    {
        test::HeldWriteLock backup(db.path());
        ASSERT_TRUE(backup.ok());
        EXPECT_FALSE(ledger.runCycle());
        EXPECT_FALSE(ledger.runCycle());           // the same problem: logged once
        expectReportAsHistory(period(10, 19, 20)); // readers go on meanwhile
    }
    ASSERT_TRUE(ledger.runCycle());
    storage::setBusyTimeoutForTests(0);
    for (const QString& pid : {kSteady, kNoisy, kNoTank})
        expectKeptDaysAsHistory(pid);
    const QStringList lines = test::readTextLines(log->filePath());
    EXPECT_EQ(lines.filter("inventory figures not kept up").size(), 1) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter("inventory figures kept up again").size(), 1);
}

TEST_F(InventoryLedgerTest, FiguresNotSummedYetAreReadFromTheHistoryWithinABudget)
{
    addReports(0, kDays);
    expectReportAsHistory(period(20, kDays - 1, kDays));
    // A budget that the steady tank's 25 days of history (from 15 days before
    // the range on) take: the next is left pending.
    const std::optional<InventoryReport> report = InventoryQuery::run(period(20, kDays - 1, kDays), {25 * 24 + 1, 0});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->pending, 1);
    EXPECT_FALSE(report->tanks[0].pending);
    EXPECT_TRUE(report->tanks[1].pending);
    EXPECT_FALSE(report->tanks[2].pending); // no weights to read
    EXPECT_DOUBLE_EQ(report->summed, 0);
}

TEST_F(InventoryLedgerTest, AFailedQuerySaysWhy)
{
    db.exec("DROP TABLE inventory_day");
    QString why;
    EXPECT_FALSE(InventoryQuery::run(period(0, 1, 2), InventoryQuery::kComplete, &why));
    EXPECT_TRUE(why.contains("inventory_day")) << why.toStdString();
}

} // namespace
