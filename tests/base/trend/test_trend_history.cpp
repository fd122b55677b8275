// One range of an instrument's history as the trend charts get it: a crafted
// device history result becomes three series with gaps exactly where the
// table shows "-", alarm marks and the thresholds in force; and a real
// database is read once per range.
#include <QDateTime>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/storage/StorageFixture.h"
#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"
#include "support/TimeText.h"
#include "trend/TrendHistory.h"

namespace varnel::test {
namespace {

using trend::Level;
using trend::Pressure;
using trend::Temperature;
using trend::Thresholds;
using trend::TrendHistory;

// A history row as device_history_list gives it.
QVariantMap row(qint64 t, QVariant percent, QVariant percentStatus, QVariant pressure, QVariant pressureStatus,
                QVariant temperature, QVariant temperatureStatus)
{
    return QVariantMap{{"product_id", "2012"},
                       {"percent", percent},
                       {"percent_status", percentStatus},
                       {"pressure", pressure},
                       {"pressure_status", pressureStatus},
                       {"temperature", temperature},
                       {"temperature_status", temperatureStatus},
                       {"quality", 10.0},
                       {"quality_status", 0},
                       {"liquid_height", 120},
                       {"send_time", localTime(t)}};
}

Record history(const QList<QVariantMap>& oldestFirst)
{
    QVariantList newestFirst;
    for (const QVariantMap& r : oldestFirst)
        newestFirst.prepend(r);
    return Record{{"start_time", 1700000000LL}, {"end_time", 1700090000LL}, {"device_list", newestFirst}};
}

TEST(TrendHistoryFromQuery, GapsWhereTheTableShowsADash)
{
    const qint64 t0 = 1700000000;
    const QVariant none;
    const TrendHistory h = TrendHistory::fromQuery(
        "2012",
        history({
            row(t0, 40.0, 0, 0.5, 0, -150.0, 0),
            row(t0 + 600, 41.0, 115, 0.5, 120, -150.0, 130),  // fault codes of all three
            row(t0 + 1200, none, 0, none, 0, none, 0),        // missing readings
            row(t0 + 1800, -32768.0, 0, 0.6, 0, -151.0, 132), // -32768 level; no temperature sensor
            row(t0 + 2400, 95.0, 2, 1.7, 2, -90.0, 2),        // alarms, high
            row(t0 + 3000, 5.0, 1, 0.05, 1, -200.0, 1),       // alarms, low
        }),
        Record{});
    ASSERT_EQ(h.size(), 6);
    EXPECT_EQ(h.start, 1700000000);
    EXPECT_EQ(h.series[Level].t.first(), t0 * 1000.0);
    EXPECT_EQ(h.series[Level].t.last(), (t0 + 3000) * 1000.0);

    auto gaps = [&](int q) {
        QList<int> at;
        for (int i = 0; i < h.size(); ++i)
            if (std::isnan(h.series[q].v[i]))
                at << i;
        return at;
    };
    EXPECT_EQ(gaps(Level), (QList<int>{1, 2, 3}));
    EXPECT_EQ(gaps(Pressure), (QList<int>{1, 2}));
    EXPECT_EQ(gaps(Temperature), (QList<int>{1, 2, 3}));
    EXPECT_EQ(h.series[Pressure].v[3], 0.6);
    EXPECT_EQ(h.series[Level].v[0], 40.0);

    for (int q : {Level, Pressure, Temperature}) {
        ASSERT_EQ(h.alarms[q].size(), 2) << q;
        EXPECT_EQ(h.alarms[q].t[0], (t0 + 2400) * 1000.0);
        EXPECT_EQ(h.alarms[q].t[1], (t0 + 3000) * 1000.0);
    }
    EXPECT_EQ(h.alarms[Pressure].v[0], 1.7);
    EXPECT_FALSE(h.thresholds[Level].any());

    // Point i is the table's row of that time.
    EXPECT_EQ(h.row(4).value("send_time").toString(), localTime(t0 + 2400));
    EXPECT_EQ(h.nearest((t0 + 2100) * 1000.0), 3);
    EXPECT_EQ(h.nearest((t0 + 2101) * 1000.0), 4);
    EXPECT_EQ(h.nearest(0), 0);
}

TEST(TrendHistoryFromQuery, RowsWithoutAReadableTimeAreLeftOut)
{
    QVariantMap broken = row(1700000600, 1.0, 0, 1.0, 0, 1.0, 0);
    broken["send_time"] = "2023-11-14";
    const TrendHistory h = TrendHistory::fromQuery(
        "2012", history({row(1700000000, 1.0, 0, 1.0, 0, 1.0, 0), broken, row(1700001200, 3.0, 0, 1.0, 0, 1.0, 0)}),
        Record{});
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h.rows.size(), 2);
    EXPECT_EQ(h.row(1).value("percent").toDouble(), 3.0);
}

TEST(TrendThresholds, ReadLikeTheClassifiers)
{
    struct Case {
        const char* name;
        Thresholds (*parse)(const QVariant&);
        QVariant stored;
        std::optional<double> low, high;
    } cases[] = {
        {"level pair", trend::levelThresholds, "10,90", 10.0, 90.0},
        {"level low 0 never alarms", trend::levelThresholds, "0,85", std::nullopt, 85.0},
        {"level low not below high", trend::levelThresholds, "90,10", std::nullopt, std::nullopt},
        {"level not whole", trend::levelThresholds, "10.5,90", std::nullopt, std::nullopt},
        {"level one number", trend::levelThresholds, "90", std::nullopt, std::nullopt},
        {"level three parts", trend::levelThresholds, "1,2,3", std::nullopt, std::nullopt},
        {"level absent", trend::levelThresholds, QVariant(), std::nullopt, std::nullopt},
        {"pressure pair", trend::pressureThresholds, "0.10,1.60", 0.10, 1.60},
        {"pressure low 0 never alarms", trend::pressureThresholds, "0.00,1.60", std::nullopt, 1.60},
        {"pressure not a number", trend::pressureThresholds, "a,1.6", std::nullopt, std::nullopt},
        {"pressure blanks around", trend::pressureThresholds, " 0.2 , 1.5 ", 0.2, 1.5},
        {"temperature negative low", trend::temperatureThresholds, "-196,-100", -196.0, -100.0},
        {"temperature empty text", trend::temperatureThresholds, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Thresholds t = c.parse(c.stored);
        EXPECT_EQ(t.low, c.low) << c.name;
        EXPECT_EQ(t.high, c.high) << c.name;
    }
}

// Local time texts in a zone with daylight saving time: the hour repeated in
// autumn maps to both instants in the order of the rows.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (tz)
            m_previous = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        if (trend::localTimeSeconds("2024-01-01 00:00:00") != 1704063600)
            GTEST_SKIP() << "no zone data for Europe/Berlin";
    }
    void TearDown() override
    {
        if (m_had)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool m_had = false;
    std::string m_previous;
};

TEST_F(LocalTimeTest, RepeatedAutumnHourFollowsTheRows)
{
    // 2024-10-27 02:30 happens twice in Berlin: 00:30 UTC and 01:30 UTC.
    EXPECT_EQ(trend::localTimeSeconds("2024-10-27 02:30:00"), 1729989000);
    EXPECT_EQ(trend::localTimeSeconds("2024-10-27 02:30:00", 1729989001), 1729992600);
    EXPECT_EQ(trend::localTimeSeconds("2024-07-01 12:00:00"), 1719828000);
    EXPECT_EQ(trend::localTimeSeconds("2024-13-01 12:00:00"), std::nullopt);
    EXPECT_EQ(trend::localTimeSeconds("2024-07-01T12:00:00"), std::nullopt);

    // Ten-minute reports through the change come out evenly spaced.
    QList<QVariantMap> rows;
    const qint64 from = 1729984800; // 2024-10-27 01:20 CEST
    for (int i = 0; i < 24; ++i)
        rows << row(from + 600 * i, 1.0, 0, 1.0, 0, 1.0, 0);
    const TrendHistory h = TrendHistory::fromQuery("2012", history(rows), Record{});
    ASSERT_EQ(h.size(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(h.series[Level].t[i], (from + 600.0 * i) * 1000.0) << i;
}

class TrendHistoryLoadTest : public StorageFixture {
protected:
    static void countHistoryReads(const QString& sql, const QVariantList&)
    {
        if (sql.contains("FROM his_data") && !sql.contains("count(*)"))
            ++s_reads;
    }
    static int s_reads;
};
int TrendHistoryLoadTest::s_reads = 0;

TEST_F(TrendHistoryLoadTest, ReadsTheRangeOnceWithTheThresholdsInForce)
{
    db.query(
        "INSERT INTO realtime_data (product_id, device_name, liquid_alarm, pressure_alarm, temperature_alarm) "
        "VALUES ('2012', 'T', '10,90', '0.10,1.60', '-196,-100')");
    for (int i = 0; i < 50; ++i)
        db.query(
            "INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, temperature, "
            "temperature_status, time) VALUES ('2012', ?, ?, 0.5, 0, -150.0, 0, ?)",
            {i == 7 ? QVariant(-32768.0) : QVariant(40.0 + i), i == 9 ? 2 : 0, kNow - 3000 + 60 * i});
    s_reads = 0;
    storage::setStatementObserver(&countHistoryReads);
    const auto h = TrendHistory::load("2012", localTime(kNow - 3000), localTime(kNow));
    storage::setStatementObserver(nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(s_reads, 1);
    ASSERT_EQ(h->size(), 50);
    EXPECT_EQ(h->series[Level].t.first(), (kNow - 3000) * 1000.0);
    EXPECT_TRUE(std::isnan(h->series[Level].v[7]));
    EXPECT_EQ(h->series[Level].v[8], 48.0);
    ASSERT_EQ(h->alarms[Level].size(), 1);
    EXPECT_EQ(h->alarms[Level].v[0], 49.0);
    EXPECT_EQ(h->thresholds[Level].low, 10.0);
    EXPECT_EQ(h->thresholds[Pressure].high, 1.60);
    EXPECT_EQ(h->thresholds[Temperature].low, -196.0);

    // An instrument no longer in the tank list has no trend, like its table.
    EXPECT_FALSE(TrendHistory::load("2099", localTime(kNow - 3000), localTime(kNow)));
}

TEST_F(TrendHistoryLoadTest, ALongRangeReadInSlicesHasEveryReportOnceInOrder)
{
    db.query("INSERT INTO realtime_data (product_id, device_name) VALUES ('2012', 'T')");
    const qint64 from = kNow - 120 * 86400;
    // Every 5 hours over 120 days, so reports fall on and beside the slices'
    // bounds; two reports at one time; a missing reading; another instrument between.
    for (const char* insert :
         {"INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, temperature, "
          "temperature_status, quality, liquid_height, time) SELECT '2012', t % 97, 0, 0.5, 0, -150.0, 0, 9.0, 80, t "
          "FROM steps",
          "INSERT INTO his_data (product_id, percent, time) SELECT '2099', 1.0, t FROM steps"})
        db.query(QStringLiteral("WITH RECURSIVE steps(t) AS (SELECT ? UNION ALL SELECT t + 18000 FROM steps "
                                "WHERE t + 18000 <= ?) ") +
                     insert,
                 {from, kNow});
    db.query("INSERT INTO his_data (product_id, percent, percent_status, time) VALUES ('2012', -32768, 0, ?)",
             {from + 10 * 5 * 3600});

    const QString start = localTime(from), end = localTime(kNow);
    const auto h = TrendHistory::load("2012", start, end);
    ASSERT_TRUE(h);
    // The same reports as the device history lists them, read whole.
    const auto all = SQLConn::device_history_list(PageSelector::allRows(), "2012", start, end);
    ASSERT_TRUE(all);
    const TrendHistory whole = TrendHistory::fromQuery("2012", *all, Record{});
    ASSERT_EQ(h->size(), whole.size());
    EXPECT_EQ(h->size(), 578);
    EXPECT_EQ(h->series[Level].t, whole.series[Level].t);
    for (int i = 0; i < h->size(); ++i) {
        ASSERT_EQ(std::isnan(h->series[Level].v[i]), std::isnan(whole.series[Level].v[i])) << i;
        if (!std::isnan(whole.series[Level].v[i])) {
            EXPECT_EQ(h->series[Level].v[i], whole.series[Level].v[i]) << i;
        }
        EXPECT_EQ(h->row(i), whole.row(i)) << i;
    }
    EXPECT_EQ(h->start, from);
    EXPECT_EQ(h->end, kNow);
}

} // namespace
} // namespace varnel::test
