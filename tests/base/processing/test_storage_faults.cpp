// Storing that fails for real: a full disk (a small tmpfs), a read-only
// mount, and a database deleted, emptied or overwritten under the running
// processing thread. Every report is kept, its alarm raised once, the fault
// told once, and once it ends every report is stored whole, in arrival
// order. The mounts need root (as CI runs); without it those cases skip.
#include "ProcessingFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "common/AlarmBoard.h"
#include "common/StationStatus.h"
#include "storage/SQLConn.h"
#include "support/ScratchMount.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString PID = QStringLiteral("201001");
const QString NEW_PID = QStringLiteral("201002");

enum class Fault { DiskFull, ReadOnly, Deleted, Emptied, PagesOverwritten, HeaderOverwritten };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* reason; // as the head bar shows it
    bool readable;      // the reports can still be judged during the fault
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c)
{
    return os << c.name;
}

class StorageFaults : public ProcessingFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    StorageFaults() { StationStatus::instance().reset(); }

    QString bin() const { return QFileInfo(db.path()).absolutePath(); }
    QString aside() const { return db.path() + QStringLiteral(".aside"); }

    // Makes the fault; false (with `why`) when this machine cannot.
    bool make(Fault fault, QString* why)
    {
        switch (fault) {
        case Fault::DiskFull: {
            m_mount.emplace(ScratchMount::tmpfs(bin(), QFileInfo(db.path()).size() + (256 << 10)));
            if (!m_mount->ok())
                return (*why = m_mount->why(), false);
            m_filler = fillFilesystem(bin());
            return true;
        }
        case Fault::ReadOnly:
            m_mount.emplace(ScratchMount::readOnly(bin()));
            return m_mount->ok() || (*why = m_mount->why(), false);
        case Fault::Deleted:
            return QFile::rename(db.path(), aside());
        case Fault::Emptied:
            return QFile::rename(db.path(), aside()) && writeFile(db.path(), {});
        case Fault::PagesOverwritten:
        case Fault::HeaderOverwritten: {
            if (!QFile::copy(db.path(), aside()))
                return false;
            QFile f(db.path());
            if (!f.open(QIODevice::ReadWrite))
                return false;
            // Everything after the first page (every table's pages), or the
            // file header alone.
            const qint64 from = fault == Fault::PagesOverwritten ? 4096 : 0;
            const qint64 length = fault == Fault::PagesOverwritten ? f.size() - from : 100;
            QByteArray garbage(int(length), '\0');
            for (char& c : garbage)
                c = char(QRandomGenerator::global()->generate());
            return f.seek(from) && f.write(garbage) == length;
        }
        }
        return false;
    }

    void mend(Fault fault)
    {
        switch (fault) {
        case Fault::DiskFull:
            QFile::remove(m_filler);
            break;
        case Fault::ReadOnly:
            m_mount->undo();
            break;
        case Fault::Deleted:
        case Fault::Emptied:
        case Fault::PagesOverwritten:
        case Fault::HeaderOverwritten:
            QFile::remove(db.path());
            ASSERT_TRUE(QFile::rename(aside(), db.path()));
            break;
        }
    }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    int lines(const QString& text) const { return capture.text().count(text); }

    // Ends the fault; the kept reports are stored in the next cycles.
    void mendAndStoreKept(Fault fault)
    {
        mend(fault);
        if (HasFatalFailure())
            return;
        thread->runOneCycle();
        thread->runOneCycle();
    }

    // Last heard 10 minutes ago, normal; a pressure of 1.5 is an alarm.
    void insertInstrument()
    {
        insertRealtime(PID, {{"update_time", T0 - 600},
                             {"dataup_interval", 600},
                             {"product_version", "LT2"},
                             {"vessel_type", 1},
                             {"vessel_diameter", 2400},
                             {"nominal_volume", 1000},
                             {"media", 0},
                             {"pressure_stand_full", 1.6},
                             {"pressure_alarm", "0.10,1.20"},
                             {"pressure_status", 0},
                             {"pressure_confirm", 0}});
    }

    std::optional<ScratchMount> m_mount;
    QString m_filler;
};

TEST_P(StorageFaults, EveryReportIsKeptAndStoredWholeOnceTheFaultEnds)
{
    const FaultCase& c = GetParam();
    insertInstrument();
    QString why;
    if (!make(c.fault, &why))
        GTEST_SKIP() << "cannot make the fault here: " << why.toStdString();

    // Normal, an alarm, a new instrument, the alarm still unanswered.
    que.put(telemetry(PID, T0));
    que.put(telemetry(PID, T0 + 600, {{"pressure", 1.5}}));
    que.put(telemetry(NEW_PID, T0 + 601));
    que.put(telemetry(PID, T0 + 1200, {{"pressure", 1.5}}));
    for (int cycle = 0; cycle < 3; ++cycle)
        thread->runOneCycle();
    clock.advanceSeconds(61);
    thread->runOneCycle();

    EXPECT_EQ(thread->keptReports(), 4u);
    const StationStatus::Storage status = StationStatus::instance().snapshot().storage;
    EXPECT_TRUE(status.failing);
    EXPECT_EQ(status.reason, QString::fromUtf8(c.reason));
    EXPECT_EQ(status.kept, 4);
    EXPECT_EQ(lines(QStringLiteral("database write failed")), 1) << capture.text().toStdString();
    EXPECT_EQ(lines(QStringLiteral("database write still failing")), 1) << capture.text().toStdString();
    EXPECT_TRUE(capture.text().contains(QStringLiteral("; 4 reports kept")));
    if (c.fault == Fault::Deleted) {
        EXPECT_FALSE(QFile::exists(db.path())) << "an empty database was made in place of the missing one";
    }
    // An alarm that can be judged does not wait for the database.
    const std::vector<int> raisedDuringFault = takeAlarmCommands();
    EXPECT_EQ(raisedDuringFault, c.readable ? (std::vector<int>{1, 1}) : std::vector<int>());
    const auto announcedDuringFault = takeNotifications();
    EXPECT_EQ(announcedDuringFault.size(), c.readable ? 2u : 0u) << "only the popups, no refresh";
    EXPECT_TRUE(gateway->fetches().isEmpty());

    mendAndStoreKept(c.fault);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(thread->keptReports(), 0u);
    const RecordList his = db.query(QStringLiteral("SELECT product_id, time FROM his_data ORDER BY id"));
    ASSERT_EQ(his.size(), 4) << capture.text().toStdString();
    const std::pair<QString, qint64> order[] = {{PID, T0}, {PID, T0 + 600}, {NEW_PID, T0 + 601}, {PID, T0 + 1200}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(his[i].value(QStringLiteral("product_id")).toString(), order[i].first);
        EXPECT_EQ(his[i].value(QStringLiteral("time")).toLongLong(), order[i].second);
    }
    const Record rt = realtime(PID);
    EXPECT_EQ(rt.value(QStringLiteral("update_time")).toLongLong(), T0 + 1200);
    EXPECT_EQ(rt.value(QStringLiteral("up_numbers")).toLongLong(), 4) << "one count per report, none twice";
    EXPECT_EQ(rt.value(QStringLiteral("pressure_confirm")).toLongLong(), 1);
    EXPECT_FALSE(realtime(NEW_PID).isEmpty());

    // Each raising report raised once in all.
    std::vector<int> raised = raisedDuringFault;
    for (int command : takeAlarmCommands())
        raised.push_back(command);
    EXPECT_EQ(raised, (std::vector<int>{1, 1}));
    int popups = int(announcedDuringFault.size());
    int refreshes = 0;
    for (const auto& [instrument, alarm] : takeNotifications())
        (alarm ? popups : refreshes) += 1;
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(gateway->fetches(), QStringList{NEW_PID});

    EXPECT_EQ(lines(QStringLiteral("database write works again: 4 kept reports stored")), 1)
        << capture.text().toStdString();
    EXPECT_FALSE(StationStatus::instance().snapshot().storage.failing);
    EXPECT_EQ(lines(QStringLiteral("database write failed")), 1) << "said once";
}

const FaultCase kFaults[] = {
    {"disk_full", Fault::DiskFull, "磁盘已满", true},
    {"read_only_mount", Fault::ReadOnly, "只读", true},
    {"deleted", Fault::Deleted, "文件丢失", false},
    {"emptied", Fault::Emptied, "数据库损坏", false},
    {"pages_overwritten", Fault::PagesOverwritten, "数据库损坏", false},
    {"header_overwritten", Fault::HeaderOverwritten, "数据库损坏", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, StorageFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// "忽略" answered during the fault, as the popup answers it: the row cannot
// take it, the board does. The alarm is not raised again for the same state,
// and the reports stored once the fault ends carry it into the row.
class ReadableFaults : public StorageFaults {};

TEST_P(ReadableFaults, IgnoreAnsweredDuringTheFaultHoldsAndReachesTheRow)
{
    const FaultCase& c = GetParam();
    insertInstrument();
    AlarmBoard::instance().load({});
    QString why;
    if (!make(c.fault, &why))
        GTEST_SKIP() << "cannot make the fault here: " << why.toStdString();

    que.put(telemetry(PID, T0, {{"pressure", 1.5}}));
    thread->runOneCycle();
    EXPECT_EQ(takeAlarmCommands(), std::vector<int>{1});
    EXPECT_EQ(takeNotifications().size(), 1u);
    const QStringList fields{QStringLiteral("pressure")};
    AlarmBoard::instance().acknowledge(PID, fields);
    EXPECT_FALSE(SQLConn::update_alarm_status(PID, fields));

    que.put(telemetry(PID, T0 + 600, {{"pressure", 1.5}}));
    clock.advanceSeconds(61);
    thread->runOneCycle();
    EXPECT_EQ(thread->keptReports(), 2u);
    EXPECT_TRUE(takeAlarmCommands().empty()) << "raised again although acknowledged";
    EXPECT_EQ(AlarmBoard::instance().counts().unacknowledged, 0);

    mendAndStoreKept(c.fault);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(thread->keptReports(), 0u);
    EXPECT_EQ(realtime(PID).value(QStringLiteral("pressure_confirm")).toLongLong(), 2);
    EXPECT_TRUE(takeAlarmCommands().empty());
    for (const auto& [instrument, alarm] : takeNotifications())
        EXPECT_EQ(alarm, 0) << "a popup after the answer";
}

// The faults under which alarms are still judged.
std::vector<FaultCase> readableFaults()
{
    std::vector<FaultCase> readable;
    std::copy_if(std::begin(kFaults), std::end(kFaults), std::back_inserter(readable),
                 [](const FaultCase& c) { return c.readable; });
    return readable;
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadableFaults, ::testing::ValuesIn(readableFaults()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A report the database refuses for what it holds: its whole work is rolled
// back, it is dropped with the report in the log (waiting cannot mend it),
// and the reports behind it are stored as usual.
class RefusedReport : public ProcessingFixture {};

TEST_F(RefusedReport, IsRolledBackWholeAndDroppedWithItsContentInTheLog)
{
    insertRealtime(PID, {{"update_time", T0 - 600}, {"product_version", "LT2"}});
    ASSERT_TRUE(db.exec(
        QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE OF update_time ON realtime_data "
                       "WHEN NEW.update_time = 1700000300 BEGIN SELECT RAISE(ABORT, 'refused by the site'); END;")));
    que.put(telemetry(PID, T0 + 300)); // the history row goes in, the realtime update is refused
    que.put(telemetry(PID, T0 + 600));
    thread->runOneCycle();

    EXPECT_EQ(thread->keptReports(), 0u);
    const RecordList his = history(PID);
    ASSERT_EQ(his.size(), 1) << "the refused report left its history row";
    EXPECT_EQ(his[0].value(QStringLiteral("time")).toLongLong(), T0 + 600);
    EXPECT_EQ(realtime(PID).value(QStringLiteral("update_time")).toLongLong(), T0 + 600);
    const QString log = capture.text();
    EXPECT_TRUE(
        log.contains(QStringLiteral("o2 report of 201001 cannot be stored and is dropped: refused by the site")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("time=1700000300"))) << "the report itself is in the line";
    EXPECT_FALSE(log.contains(QStringLiteral("database write failed"))) << "not a fault of the database";
    EXPECT_EQ(takeNotifications().size(), 1u) << "only the stored report is announced";
}

} // namespace
