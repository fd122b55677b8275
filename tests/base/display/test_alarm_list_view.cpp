// The alarm list's rows, worked out from the board and the open popups.
#include <gtest/gtest.h>

#include <QDateTime>

#include "display/AlarmListView.h"

using namespace varnel;
using namespace varnel::display;

namespace {

AlarmBoard::Entry entry(const QString& pid, const QString& name, std::array<int, 3> status, std::array<int, 3> confirm,
                        qint64 since)
{
    AlarmBoard::Entry e;
    e.productId = pid;
    e.name = name;
    for (int q = 0; q < 3; ++q) {
        e.status[q] = status[q];
        e.confirm[q] = confirm[q];
    }
    e.since = since;
    return e;
}

TEST(AlarmListView, ConditionsInThePopupsOrderAndWords)
{
    struct Case {
        std::array<int, 3> status; // pressure, level, temperature
        std::array<bool, 3> inAlarm;
        const char* words;
    } cases[] = {
        {{2, 1, 0}, {true, true, false}, "压力高 液位低"},
        {{121, 116, 131}, {true, true, true}, "压力传感器故障 液位传感器故障 温度传感器故障"},
        {{0, 0, 2}, {false, false, true}, "温度高"},
        // A status left outside its set but not in alarm says nothing.
        {{120, 2, 0}, {false, true, false}, "液位高"},
    };
    for (const Case& c : cases) {
        const bool alarm[3] = {c.inAlarm[0], c.inAlarm[1], c.inAlarm[2]};
        EXPECT_EQ(alarmConditions(c.status.data(), alarm), QString::fromUtf8(c.words));
    }
}

TEST(AlarmListView, UnacknowledgedFirstThenNewestWithRecoveredPopups)
{
    const QList<AlarmBoard::Entry> board = {
        entry("2001", "东罐", {2, 0, 0}, {2, 0, 0}, 500), // acknowledged, newest
        entry("2002", "", {0, 1, 0}, {0, 1, 0}, 100),     // no name: its id
        entry("2003", "西罐", {2, 2, 0}, {2, 1, 0}, 300), // one quantity still unacknowledged
    };
    OpenAlarm recovered;
    recovered.productId = "2004";
    recovered.name = "北罐";
    recovered.status[AlarmBoard::Temperature] = 2;
    recovered.inAlarm[AlarmBoard::Temperature] = true;
    recovered.since = 400;
    OpenAlarm stillOn; // its popup is open and it is on the board: listed once
    stillOn.productId = "2003";
    stillOn.since = 1;

    const QVector<AlarmRow> rows = alarmRows(board, {recovered, stillOn});
    ASSERT_EQ(rows.size(), 4);
    QStringList order, states, names;
    for (const AlarmRow& r : rows) {
        order << r.productId;
        states << r.state;
        names << r.name;
    }
    EXPECT_EQ(order, (QStringList{"2003", "2002", "2001", "2004"}));
    EXPECT_EQ(states, (QStringList{"未确认", "未确认", "已忽略", "已恢复"}));
    EXPECT_EQ(names, (QStringList{"西罐", "2002", "东罐", "北罐"}));
    EXPECT_EQ(rows[0].conditions, "压力高 液位高");
    EXPECT_EQ(rows[3].conditions, "温度高");
    EXPECT_EQ(rows[0].since, QDateTime::fromSecsSinceEpoch(300).toString("yyyy-MM-dd HH:mm:ss"));

    // Before the board is loaded nothing is known to have recovered.
    EXPECT_EQ(alarmRows({}, {recovered}, false).first().state, "未确认");
}

} // namespace
