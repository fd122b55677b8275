// A database held by another program (a backup tool) for longer than the busy
// wait: the processing thread keeps every report and stores it whole once the
// lock is gone, history and latest state together; the alarm goes out at once. The busy wait is shortened
// so the lock can outlast several attempts in little time.
#include "ProcessingFixture.h"

#include <memory>

#include "common/StationStatus.h"
#include "storage/SqliteConnection.h"
#include "support/HeldWriteLock.h"

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kBusyWaitMs = 150;

class BusyDatabase : public ProcessingFixture {
protected:
    BusyDatabase() { storage::setBusyTimeoutForTests(kBusyWaitMs); }
    ~BusyDatabase() override { storage::setBusyTimeoutForTests(0); }

    // Holds the write lock from a connection of its own until release().
    void hold()
    {
        m_holder = std::make_unique<HeldWriteLock>(
            db.path(), QStringLiteral("INSERT INTO device_auto_log (val) VALUES ('backup')"));
    }
    void release() { m_holder.reset(); }
    void TearDown() override { release(); }

    int failedLines() const
    {
        return capture.text().count(QStringLiteral("database write failed: database is locked"));
    }

    std::unique_ptr<HeldWriteLock> m_holder;
};

TEST_F(BusyDatabase, ReportsWaitForTheLockAndAreStoredWholeInArrivalOrder)
{
    const QString known = QStringLiteral("201001");
    insertRealtime(known, {{"update_time", T0 - 60},
                           {"dataup_interval", 60},
                           {"product_version", "LT2"},
                           {"pressure_stand_full", 1.6},
                           {"pressure_alarm", "0.10,1.20"}});
    hold();
    que.put(telemetry(known, T0, {{"pressure", 0.5}}));
    que.put(telemetry(QStringLiteral("201002"), T0 + 1)); // first report: creates its row
    que.put(ParameterValueReport{QStringLiteral("s0"), known, 600});
    que.put(telemetry(known, T0 + 2, {{"pressure", 1.5}})); // raises the alarm

    // Several cycles meet the lock: every item is kept, and that is said once.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        thread->runOneCycle();
        EXPECT_TRUE(que.empty());
        EXPECT_EQ(thread->keptReports(), 4u);
        EXPECT_EQ(failedLines(), 1) << capture.text().toStdString();
    }
    EXPECT_TRUE(history(known).isEmpty());
    // The alarm does not wait for the lock: judged from what can be read,
    // raised once; everything else waits for the commit.
    EXPECT_EQ(takeAlarmCommands(), std::vector<int>{1});
    EXPECT_EQ(takeNotifications(), (std::vector<std::pair<quint32, int>>{{1001, 1}}));
    EXPECT_TRUE(gateway->fetches().isEmpty());
    EXPECT_TRUE(StationStatus::instance().snapshot().storage.failing);

    release();
    thread->runOneCycle();
    EXPECT_TRUE(que.empty());
    EXPECT_EQ(thread->keptReports(), 0u);

    const RecordList his = history(known);
    ASSERT_EQ(his.size(), 2);
    EXPECT_EQ(his[0].value(QStringLiteral("time")).toLongLong(), T0);
    EXPECT_EQ(his[1].value(QStringLiteral("time")).toLongLong(), T0 + 2);
    const Record rt = realtime(known);
    EXPECT_EQ(rt.value(QStringLiteral("update_time")).toLongLong(), T0 + 2);
    EXPECT_EQ(rt.value(QStringLiteral("dataup_interval")).toLongLong(), 600);
    EXPECT_EQ(rt.value(QStringLiteral("pressure_confirm")).toLongLong(), 1);
    EXPECT_EQ(history(QStringLiteral("201002")).size(), 1);
    EXPECT_FALSE(realtime(QStringLiteral("201002")).isEmpty());
    EXPECT_TRUE(gateway->fetches().contains(QStringLiteral("201002")));
    EXPECT_TRUE(takeAlarmCommands().empty()) << "raised again when stored";
    // The refreshes follow the commits; the popup does not open again.
    EXPECT_EQ(takeNotifications(), (std::vector<std::pair<quint32, int>>{{1001, 0}, {1002, 0}, {1001, 0}}));
    EXPECT_EQ(failedLines(), 1) << "no line for the attempt that got through";
    EXPECT_TRUE(capture.text().contains(QStringLiteral("database write works again: 4 kept reports stored")))
        << capture.text().toStdString();
    EXPECT_FALSE(StationStatus::instance().snapshot().storage.failing);
    // Only that line: no statement met the lock on its own.
    EXPECT_EQ(capture.text().count(QStringLiteral("locked")), 1) << capture.text().toStdString();
}

// The lock is taken between two reports of one cycle: the first is stored,
// the second is kept for the next cycle, and nothing behind it jumps ahead.
TEST_F(BusyDatabase, ALockInTheMiddleOfACycleKeepsTheRestInOrder)
{
    que.put(telemetry(QStringLiteral("201001"), T0));
    que.put(telemetry(QStringLiteral("201002"), T0 + 1));
    que.put(telemetry(QStringLiteral("201003"), T0 + 2));
    bool locked = false;
    thread->setNotificationStarter([&](quint32, int) {
        if (!locked) {
            locked = true;
            hold();
        }
    });
    thread->runOneCycle();
    EXPECT_EQ(history(QStringLiteral("201001")).size(), 1);
    EXPECT_TRUE(que.empty());
    ASSERT_EQ(thread->keptReports(), 2u);

    release();
    thread->runOneCycle();
    const RecordList order = db.query(QStringLiteral("SELECT product_id FROM his_data ORDER BY id"));
    ASSERT_EQ(order.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(order[i].value(QStringLiteral("product_id")).toString(), QStringLiteral("20100%1").arg(i + 1));
}

// While reports wait for the lock, the next ones are judged against what they
// would have stored, so they raise exactly what they raise when stored: an
// acknowledged alarm that goes on stays acknowledged however long the outage
// (the stored report time grew old, so every report looked like the first
// after an offline spell and sounded the siren again), and an alarm that ends
// and comes back is raised when it comes back (judged against the stored
// acknowledged state, it waited for the lock's end).
TEST_F(BusyDatabase, ReportsJudgedWhileKeptRaiseWhatTheyRaiseWhenStored)
{
    struct Case {
        const char* name;
        std::vector<double> pressures; // one a minute after an acknowledged alarm
    };
    const Case cases[] = {
        {"acknowledged alarm goes on", {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {"alarm ends and comes back", {0.5, 1.5, 1.5}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> commands[2];
        for (const bool locked : {false, true}) {
            const QString pid = QStringLiteral("2011%1").arg(++n, 2, 10, QLatin1Char('0'));
            const qint64 t0 = T0 + n * 100000;
            insertRealtime(pid, {{"update_time", t0 - 60},
                                 {"dataup_interval", 60},
                                 {"product_version", "LT2"},
                                 {"pressure_stand_full", 1.6},
                                 {"pressure_alarm", "0.10,1.20"}});
            que.put(telemetry(pid, t0, {{"pressure", 1.5}}));
            thread->runOneCycle();
            ASSERT_EQ(takeAlarmCommands(), std::vector<int>{1});
            db.query(QStringLiteral("UPDATE realtime_data SET pressure_confirm = 2 WHERE product_id = ?"), {pid});
            takeNotifications();

            if (locked)
                hold();
            for (std::size_t k = 0; k < c.pressures.size(); ++k)
                que.put(telemetry(pid, t0 + 60 * qint64(k + 1), {{"pressure", c.pressures[k]}}));
            for (std::size_t k = 0; k < c.pressures.size(); ++k)
                thread->runOneCycle();
            EXPECT_EQ(thread->keptReports(), locked ? c.pressures.size() : 0u);
            commands[locked] = takeAlarmCommands();

            release();
            for (std::size_t k = 0; k <= c.pressures.size() && thread->keptReports() > 0; ++k)
                thread->runOneCycle();
            EXPECT_EQ(thread->keptReports(), 0u);
            EXPECT_EQ(takeAlarmCommands(), std::vector<int>{}) << "raised once, when it was judged";
            EXPECT_EQ(history(pid).size(), int(c.pressures.size()) + 1);
        }
        EXPECT_EQ(commands[true], commands[false]);
    }
}

} // namespace
