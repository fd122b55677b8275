// The keep of reports that wait for the database: packed without losing a
// value or its type, oldest dropped first beyond the budget, a day of a
// large site inside it; and how its state is told (once, then once a minute).
#include "ProcessingFixture.h"

#include "common/StationStatus.h"
#include "processing/KeptReports.h"
#include "processing/StorageHealth.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// The telemetry records the processing tests use.
struct Reports : ProcessingFixture {
    using ProcessingFixture::telemetry;
};

::testing::AssertionResult sameRecord(const Record& expected, const Record& actual)
{
    if (expected.keys() != actual.keys())
        return ::testing::AssertionFailure() << "keys differ";
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant& a = actual.value(it.key());
        if (a.userType() != it->userType() || a.isNull() != it->isNull() || a != *it)
            return ::testing::AssertionFailure()
                   << it.key().toStdString() << ": " << a.typeName() << " '" << a.toString().toStdString() << "', want "
                   << it->typeName() << " '" << it->toString().toStdString() << "'";
    }
    return ::testing::AssertionSuccess();
}

TEST(KeptReportsPacking, EveryValueComesBackWithItsType)
{
    TelemetryReport withoutLevel = Reports::telemetry(QStringLiteral("201001"), 1, {{"l_sensor_type", 9}});
    withoutLevel.levelSensorValue.reset();
    const InstrumentReport reports[] = {
        Reports::telemetry(QStringLiteral("2012345678"), 1700000000,
                           {{"speed", 1.5f}, {"l_sensor_val", 12.3}, {"cnt", 65535}}),
        Reports::telemetry(QStringLiteral("201001"), 1700000000,
                           {{"l_sensor_type", 4},
                            {"l_sensor_val", -32768},
                            {"percent", -32768},
                            {"pressure", -32768},
                            {"temperature", -32768}}),
        withoutLevel,
        ParameterValueReport{QStringLiteral("s0"), QStringLiteral("201001"), QStringLiteral("1号\n罐")},
        ParameterValueReport{QStringLiteral("v1"), QStringLiteral("201001"), qlonglong(4294967295LL)},
        ParameterValueReport{QStringLiteral("d2"), QStringLiteral("201001"), double(0.1f)},
        ParameterValueReport{QStringLiteral("k1"), QStringLiteral("201001"), QString()},
        TestReport{QString::fromUtf8("\0\xc3\xbf", 3), -1},
        TestReport{QStringLiteral(""), 0},
        IgnoredReport{QStringLiteral("o4"), QStringLiteral("201001")},
    };
    for (const InstrumentReport& r : reports) {
        const InstrumentReport back = KeptReports::unpack(KeptReports::pack(r));
        EXPECT_EQ(back.index(), r.index());
        EXPECT_TRUE(sameRecord(reportFields(r), reportFields(back)));
    }
}

TEST(KeptReportsBudget, TheOldestMakeRoomAndMarksStayWithTheirReport)
{
    const InstrumentReport one = Reports::telemetry(QStringLiteral("201001"), 1);
    const std::size_t cost = std::size_t(KeptReports::pack(one).size()) + KeptReports::kOverheadBytes;
    KeptReports kept(10 * cost);
    std::size_t dropped = 0;
    for (qint64 t = 1; t <= 15; ++t)
        dropped += kept.push({Reports::telemetry(QStringLiteral("201001"), t), {true, t == 6}});
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(kept.size(), 10u);
    EXPECT_LE(kept.bytes(), kept.budgetBytes());
    const KeptReports::Report front = kept.front();
    EXPECT_EQ(std::get<TelemetryReport>(front.item).time, 6);
    EXPECT_TRUE(front.marks.judged);
    EXPECT_TRUE(front.marks.raised);
    kept.setFrontMarks({true, false});
    EXPECT_FALSE(kept.front().marks.raised);
    kept.popFront();
    EXPECT_EQ(std::get<TelemetryReport>(kept.front().item).time, 7);

    // A report larger than the whole budget is still kept, alone.
    KeptReports tiny(1);
    EXPECT_EQ(tiny.push({one, {}}), 0u);
    EXPECT_EQ(tiny.push({one, {}}), 1u);
    EXPECT_EQ(tiny.size(), 1u);
}

TEST(KeptReportsBudget, ADayOfAThousandInstrumentsFits)
{
    KeptReports kept;
    constexpr int kDay = 1000 * 144; // 10-minute reports
    std::size_t dropped = 0;
    for (int i = 0; i < kDay; ++i)
        dropped += kept.push(
            {Reports::telemetry(QStringLiteral("20%1").arg(1000000 + i % 1000), 1700000000 + i,
                                {{"lng", QStringLiteral("121.473701")}, {"lat", QStringLiteral("31.230416")}}),
             {}});
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(kept.size(), std::size_t(kDay));
}

class StorageHealthLines : public ::testing::Test {
protected:
    StorageHealthLines() { StationStatus::instance().reset(); }
    int count(const char* text) const { return capture.text().count(QString::fromLatin1(text)); }
    LogCapture capture;
    StorageHealth health{capture.log()};
};

TEST_F(StorageHealthLines, AFailureIsToldWhenItStartsOnceAMinuteAndWhenItEnds)
{
    const storage::StoreFailure full{storage::StoreFailure::Kind::Full, QStringLiteral("database or disk is full")};
    health.failed(full, 1, 0);
    health.failed(full, 2, 1000);
    health.tick(2, 59999);
    EXPECT_EQ(count("database write failed: database or disk is full"), 1);
    EXPECT_EQ(count("still failing"), 0);
    health.tick(3, 60000);
    health.tick(3, 60500);
    EXPECT_EQ(count("database write still failing: database or disk is full; 3 reports kept"), 1);
    StationStatus::Storage s = StationStatus::instance().snapshot().storage;
    EXPECT_TRUE(s.failing);
    EXPECT_EQ(s.reason, QStringLiteral("磁盘已满"));
    EXPECT_EQ(s.kept, 3);

    health.keptDone(true, 2);
    health.keptDone(false, 1); // dropped for a fault of its own
    EXPECT_TRUE(health.failing());
    health.keptDone(true, 0);
    health.tick(0, 61000);
    EXPECT_FALSE(health.failing());
    EXPECT_EQ(count("database write works again: 2 kept reports stored"), 1);
    EXPECT_FALSE(StationStatus::instance().snapshot().storage.failing);
    EXPECT_EQ(count("database write"), 3) << capture.text().toStdString();
}

TEST_F(StorageHealthLines, DroppedReportsAreToldAtOnceThenOnceAMinute)
{
    health.dropped(5, 64u << 20, 0);
    health.dropped(3, 64u << 20, 10000);
    health.tick(1, 59999);
    EXPECT_EQ(count("kept reports over their budget of 64 MiB: 5 oldest dropped"), 1);
    EXPECT_EQ(count("oldest dropped"), 1);
    health.tick(1, 60000);
    EXPECT_EQ(count("kept reports over their budget of 64 MiB: 3 oldest dropped"), 1);
    health.tick(1, 200000);
    EXPECT_EQ(count("oldest dropped"), 2) << "nothing more was dropped";
}

} // namespace
