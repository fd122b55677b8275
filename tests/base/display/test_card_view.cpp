// What a monitor card shows, worked out without widgets: bad stored values
// cost only their own part, an offline card shows no red and no arrows, the
// offline judgement can be redone from the kept part of the record, and the
// card geometry has one definition.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "display/CardView.h"
#include "display/OnceLog.h"
#include "log/ErrorLog.h"
#include "support/TempProgramDir.h"

using namespace varnel;
using namespace varnel::display;

namespace {

const qint64 kNow = 1700000000;

Record normal()
{
    return {{"product_id", "20001"},
            {"device_name", "罐 1"},
            {"product_version", "VT-3"},
            {"update_time", kNow},
            {"dataup_interval", 60},
            {"percent", 50.0},
            {"percent_status", 0},
            {"liquid_height", 120},
            {"pressure", 0.8},
            {"pressure_status", 0},
            {"temperature", -150.0},
            {"temperature_status", 0},
            {"quality", 2250.0},
            {"media", 0},
            {"signal", 25},
            {"vessel_type", 0}};
}

struct Logged {
    QTemporaryDir dir;
    ErrorLog log{dir.path() + "/error.log"};
    OnceLog once{&log};
    QStringList lines() const { return test::readTextLines(dir.path() + "/error.log"); }
};

TEST(CardView, BadValueCostsOnlyItsOwnPart)
{
    struct Case {
        const char* name;
        const char* column;
        QVariant value;
        int part; // -1: the medium
    } cases[] = {
        {"unknown medium", "media", 12, -1},
        {"level not a number", "percent", "abc", LevelValue},
        {"pressure not a number", "pressure", "x", PressureValue},
        {"temperature not a number", "temperature", "x", TemperatureValue},
        {"weight not a number", "quality", "heavy", WeightValue},
    };
    const CardView good = describeCard(normal(), kNow, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logged logged;
        Record r = normal();
        r[c.column] = c.value;
        r["percent_status"] = 2;
        const CardView v = describeCard(r, kNow, &logged.once);
        // Everything else is filled as usual: lamp, name, id, the other values.
        EXPECT_EQ(v.lamp, "status_alarm.png");
        EXPECT_EQ(v.name, "罐 1(VT-3)");
        EXPECT_EQ(v.productId, "ID: 20001");
        EXPECT_EQ(v.tankImage, "chuguan_blue.png");
        EXPECT_EQ(v.medium, c.part == -1 ? QString("-") : good.medium);
        for (int i = 0; i < CardValueCount; ++i) {
            if (i == c.part) {
                EXPECT_EQ(v.values[i], "-");
            } else if (!(c.part == LevelValue && i == WeightValue)) {
                EXPECT_EQ(v.values[i], good.values[i]) << i;
            }
        }
        // The same problem at the next refresh is not written again.
        describeCard(r, kNow + 1, &logged.once);
        ASSERT_EQ(logged.lines().size(), 1);
        EXPECT_TRUE(logged.lines().first().contains("20001"));
    }
}

TEST(CardView, OfflineCardShowsNoRedAndNoArrows)
{
    Record r = normal();
    r["percent_status"] = 1;
    r["pressure_status"] = 2;
    r["update_time"] = kNow - 181;
    const CardView v = describeCard(r, kNow, nullptr);
    EXPECT_TRUE(v.offline);
    EXPECT_EQ(v.lamp, "status_out.png");
    EXPECT_EQ(v.fill, "background:#5d5d5d;");
    EXPECT_FALSE(v.arrowsShown);
    // Old values: grey, and the time line says why.
    for (const QString& colour : v.colours)
        EXPECT_EQ(colour, "color:#9e9e9e;");
    EXPECT_EQ(v.time, v.stamp + "  离线");
    EXPECT_EQ(v.timeStyle, "color:#9e9e9e;");

    r["update_time"] = kNow - 180; // exactly three intervals: still online
    const CardView online = describeCard(r, kNow, nullptr);
    EXPECT_FALSE(online.offline);
    EXPECT_TRUE(online.arrowsShown);
    EXPECT_EQ(online.arrows[LevelArrow], "alarm_down.svg");
    EXPECT_EQ(online.arrows[PressureArrow], "alarm_up.svg");
}

TEST(CardView, StatesOfAlarmAgeAndLine)
{
    // level, pressure, temperature status and confirm; age; line down.
    struct Case {
        const char* what;
        int status[3];
        int confirm[3];
        qint64 age;
        QVariant interval;
        bool linkDown;
        const char* lamp;
        const char* lampNote;
        const char* note; // after the time
    } cases[] = {
        {"normal", {0, 0, 0}, {0, 0, 0}, 0, 60, false, "status_normal.png", "", ""},
        {"unacknowledged", {2, 0, 0}, {1, 0, 0}, 0, 60, false, "status_alarm.png", "", ""},
        {"acknowledged", {2, 0, 0}, {2, 0, 0}, 0, 60, false, "status_ack.png", "已忽略", ""},
        {"one of two acknowledged", {2, 1, 0}, {2, 1, 0}, 0, 60, false, "status_alarm.png", "", ""},
        {"both acknowledged", {2, 1, 0}, {2, 2, 0}, 0, 60, false, "status_ack.png", "已忽略", ""},
        // An acknowledgement left from an earlier alarm does not make a new one amber.
        {"acknowledged elsewhere", {0, 2, 0}, {2, 0, 0}, 0, 60, false, "status_alarm.png", "", ""},
        {"offline", {2, 0, 0}, {2, 0, 0}, 181, 60, false, "status_out.png", "", "  离线"},
        {"line down", {2, 0, 0}, {1, 0, 0}, 0, 60, true, "status_alarm.png", "", "  链路中断"},
        {"line down and offline", {0, 0, 0}, {0, 0, 0}, 181, 60, true, "status_out.png", "", "  链路中断"},
        {"no interval, reporting", {0, 0, 0}, {0, 0, 0}, 1800, QVariant(), false, "status_normal.png", "", ""},
        {"no interval, silent", {0, 0, 0}, {0, 0, 0}, 1801, QVariant(), false, "status_out.png", "", "  离线"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = normal();
        r["percent_status"] = c.status[0];
        r["pressure_status"] = c.status[1];
        r["temperature_status"] = c.status[2];
        r["percent_confirm"] = c.confirm[0];
        r["pressure_confirm"] = c.confirm[1];
        r["temperature_confirm"] = c.confirm[2];
        r["update_time"] = kNow - c.age;
        r["dataup_interval"] = c.interval;
        const CardView v = describeCard(r, kNow, nullptr, c.linkDown);
        EXPECT_EQ(v.lamp, c.lamp);
        EXPECT_EQ(v.lampNote, QString::fromUtf8(c.lampNote));
        EXPECT_EQ(v.time, v.stamp + QString::fromUtf8(c.note));
        EXPECT_EQ(v.timeStyle, *c.note ? QStringLiteral("color:#9e9e9e;") : QString());
    }
}

TEST(CardView, JudgingAgainLaterMatchesAFreshView)
{
    Record r = normal();
    r["temperature_status"] = 1;
    CardView v = describeCard(r, kNow, nullptr);
    for (qint64 later : {qint64(100), qint64(181), qint64(10000), qint64(0)}) {
        for (bool linkDown : {true, false}) {
            SCOPED_TRACE(later);
            judgeCard(v, r, kNow + later, linkDown);
            EXPECT_EQ(v, describeCard(r, kNow + later, nullptr, linkDown));
        }
    }
}

TEST(CardMetrics, OneRowPitchForGridAndContent)
{
    EXPECT_EQ(CardMetrics::kRowPitch, 272);
    const CardMetrics m = CardMetrics::forDesktopWidth(1920);
    EXPECT_EQ(m.contentSize(7), QSize(600 * 3 + 3 * 13, 272 * 3 + 60));
    EXPECT_EQ(m.contentSize(0), QSize(600 * 3 + 3 * 13, 60));
    EXPECT_EQ(m.rowOf(4), 1);
    EXPECT_EQ(m.columnOf(4), 6);
}

TEST(CardMetrics, NameBoxStaysInsideTheCard)
{
    for (int desktop : {800, 1024, 1280, 1366, 1400, 1600, 1920}) {
        SCOPED_TRACE(desktop);
        const CardMetrics m = CardMetrics::forDesktopWidth(desktop);
        const QRect box = m.nameBox(30);
        EXPECT_GE(box.left(), CardMetrics::kNameMargin);
        EXPECT_LE(box.right(), m.cardWidth - CardMetrics::kNameMargin);
        EXPECT_LE(box.width(), 500);
        EXPECT_EQ(box.center().x(), (m.cardWidth - 1) / 2);
    }
}

TEST(OnceLog, WritesEachProblemOnce)
{
    Logged logged;
    EXPECT_TRUE(VARNEL_ERRLOG_ONCE(logged.once, "a", "first"));
    EXPECT_FALSE(VARNEL_ERRLOG_ONCE(logged.once, "a", "again"));
    EXPECT_TRUE(VARNEL_ERRLOG_ONCE(logged.once, "b", "second"));
    ASSERT_EQ(logged.lines().size(), 2);
    EXPECT_TRUE(logged.lines()[0].endsWith("first"));
}

} // namespace
