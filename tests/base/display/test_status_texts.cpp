// The head bar's status strip, worked out from status snapshots and alarm counts.
#include <gtest/gtest.h>

#include <QDateTime>

#include "display/StatusTexts.h"

using varnel::AlarmBoard;
using varnel::StationStatus;
using varnel::StripItem;
using varnel::StripTone;
using namespace varnel;

namespace {

constexpr qint64 kNow = 5'000'000; // steady ms

StationStatus::Snapshot healthy()
{
    StationStatus::Snapshot s;
    s.serial = {true, true, QStringLiteral("/dev/ttyUSB0"), {}};
    s.openedSteadyMs = kNow - 60'000;
    s.lastFrameSteadyMs = kNow - 1'000;
    s.lastFrameMs = 1700000000000LL;
    s.shortestIntervalS = 5;
    s.cloud = {true, true, 0};
    s.disk = {false, 120.4};
    return s;
}

StripItem item(const StationStatus::Snapshot& s, int part, AlarmBoard::Counts alarms = {})
{
    return stripItems(s, alarms, kNow).at(part);
}

TEST(StatusStrip, AllWellReadsNormalInEveryLinkItem)
{
    const QVector<StripItem> items = stripItems(healthy(), {}, kNow);
    ASSERT_EQ(items.size(), StripPartCount);
    EXPECT_EQ(items[SerialItem].text, QStringLiteral("串口 正常"));
    EXPECT_TRUE(items[SerialItem].toolTip.startsWith(QStringLiteral("/dev/ttyUSB0\n最后一帧: 20")));
    EXPECT_EQ(items[CloudItem].text, QStringLiteral("云端 正常"));
    EXPECT_EQ(items[StorageItem].text, QStringLiteral("数据库 正常"));
    EXPECT_EQ(items[StorageItem].toolTip, QStringLiteral("磁盘剩余 120.4 GB"));
    EXPECT_EQ(items[AlarmItem].text, QStringLiteral("报警 0"));
    for (int part : {SerialItem, CloudItem, StorageItem})
        EXPECT_EQ(items[part].tone, StripTone::Ok) << part;
    EXPECT_EQ(items[AlarmItem].tone, StripTone::Idle);
}

TEST(StatusStrip, ConcentratorLine)
{
    struct Case {
        const char* what;
        bool known, open;
        qint64 silentMs; // since the last frame
        qint64 openedAgoMs;
        qint64 shortest; // 0: none known
        bool anyFrame;
        const char* text;
        StripTone tone;
    };
    const Case cases[] = {
        {"closed", true, false, 1'000, 60'000, 5, true, "串口 未连接", StripTone::Bad},
        {"not yet told", false, false, 0, 0, 0, false, "串口 未连接", StripTone::Idle},
        {"silent just 3 intervals", true, true, 15'000, 60'000, 5, true, "串口 正常", StripTone::Ok},
        {"silent past 3 intervals", true, true, 15'001, 60'000, 5, true, "串口 无数据", StripTone::Idle},
        // Reopened a moment ago: silence counts from the opening, not the old frame.
        {"reopened", true, true, 600'000, 2'000, 5, true, "串口 正常", StripTone::Ok},
        {"never a frame, long open", true, true, 0, 20'000, 5, false, "串口 无数据", StripTone::Idle},
        // No interval known: 600 s each.
        {"no interval: 29 min", true, true, 29 * 60'000, 3'600'000, 0, true, "串口 正常", StripTone::Ok},
        {"no interval: 31 min", true, true, 31 * 60'000, 3'600'000, 0, true, "串口 无数据", StripTone::Idle},
    };
    for (const Case& c : cases) {
        StationStatus::Snapshot s = healthy();
        s.serial.known = c.known;
        s.serial.open = c.open;
        s.shortestIntervalS = c.shortest;
        s.openedSteadyMs = kNow - c.openedAgoMs;
        s.lastFrameSteadyMs = c.anyFrame ? kNow - c.silentMs : 0;
        if (!c.anyFrame)
            s.lastFrameMs = 0;
        const StripItem got = item(s, SerialItem);
        EXPECT_EQ(got.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(got.tone, c.tone) << c.what;
    }
}

TEST(StatusStrip, ClosedLineToolTipNamesPortReasonAndLastFrame)
{
    StationStatus::Snapshot s = healthy();
    s.serial.open = false;
    s.serial.problem = QStringLiteral("line hung up");
    s.lastFrameMs = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();
    EXPECT_EQ(item(s, SerialItem).toolTip, QStringLiteral("/dev/ttyUSB0: line hung up\n最后一帧: 2024-01-02 03:04:05"));
    s.lastFrameMs = 0;
    EXPECT_EQ(item(s, SerialItem).toolTip, QStringLiteral("/dev/ttyUSB0: line hung up\n最后一帧: 无"));
    EXPECT_TRUE(serialDown(s));
    EXPECT_FALSE(serialDown(healthy()));
    EXPECT_FALSE(serialDown(StationStatus::Snapshot()));
}

TEST(StatusStrip, CloudFromTheLatestResultAndTheBacklog)
{
    StationStatus::Snapshot s = healthy();
    s.cloud = {true, false, 1234};
    EXPECT_EQ(item(s, CloudItem).text, QStringLiteral("云端 未连接 (1234 条待发)"));
    EXPECT_EQ(item(s, CloudItem).tone, StripTone::Bad);
    s.cloud = {true, true, 17};
    EXPECT_EQ(item(s, CloudItem).text, QStringLiteral("云端 正常"));
    EXPECT_TRUE(item(s, CloudItem).toolTip.contains(QStringLiteral("17 条待发")));
    s.cloud = {false, true, 3};
    EXPECT_EQ(item(s, CloudItem).text, QStringLiteral("云端 未知"));
    EXPECT_EQ(item(s, CloudItem).tone, StripTone::Idle);
}

TEST(StatusStrip, StorageFailureBeforeLowDiskInTheirWords)
{
    StationStatus::Snapshot s = healthy();
    s.storage = {true, QStringLiteral("磁盘已满"), 1234};
    s.disk = {true, 0.04};
    EXPECT_EQ(item(s, StorageItem).text, QStringLiteral("数据库写入失败: 磁盘已满 (1234 条待存)"));
    EXPECT_EQ(item(s, StorageItem).toolTip, QStringLiteral("磁盘已满\n磁盘空间不足: 剩余 0.0 GB"));
    EXPECT_EQ(item(s, StorageItem).tone, StripTone::Bad);
    s.storage = {};
    EXPECT_EQ(item(s, StorageItem).text, QStringLiteral("磁盘空间不足: 剩余 0.0 GB"));
    EXPECT_EQ(item(s, StorageItem).tone, StripTone::Bad);
}

TEST(StatusStrip, AlarmCountRedWhileUnacknowledgedAmberWhenOnlyIgnored)
{
    struct Case {
        int alarms, unacknowledged;
        const char* text;
        StripTone tone;
    };
    const Case cases[] = {
        {0, 0, "报警 0", StripTone::Idle},
        {3, 1, "报警 3 (未确认 1)", StripTone::Bad},
        {3, 3, "报警 3 (未确认 3)", StripTone::Bad},
        {2, 0, "报警 2", StripTone::Warn},
    };
    for (const Case& c : cases) {
        const StripItem got = item(healthy(), AlarmItem, {c.alarms, c.unacknowledged});
        EXPECT_EQ(got.text, QString::fromUtf8(c.text));
        EXPECT_EQ(got.tone, c.tone) << c.text;
    }
}

TEST(StatusStore, GenerationMovesOnlyOnChange)
{
    StationStatus& status = StationStatus::instance();
    status.reset();
    const quint64 start = status.generation();
    status.setStorage({true, QStringLiteral("只读"), 3});
    const quint64 failing = status.generation();
    EXPECT_NE(failing, start);
    status.setStorage({true, QStringLiteral("只读"), 3});
    status.noteFrame(1700000000000LL, 42);
    status.addCloudPending(0);
    EXPECT_EQ(status.generation(), failing);
    EXPECT_EQ(status.snapshot().lastFrameMs, 1700000000000LL);
    EXPECT_EQ(status.snapshot().lastFrameSteadyMs, 42);
    status.setStorage({});
    EXPECT_NE(status.generation(), failing);
    const quint64 before = status.generation();
    status.addCloudPending(2);
    EXPECT_NE(status.generation(), before);
    status.addCloudPending(-5); // a recount meanwhile may have taken them already
    EXPECT_EQ(status.snapshot().cloud.pending, 0);
    status.noteCloudAnswer(false);
    EXPECT_TRUE(status.snapshot().cloud.known);
    EXPECT_FALSE(status.snapshot().cloud.ok);
    status.reset();
}

TEST(StatusStore, OpeningThePortRestartsTheSilence)
{
    StationStatus& status = StationStatus::instance();
    status.reset();
    status.setSerial({true, false, QStringLiteral("/dev/ttyS0"), QStringLiteral("gone")});
    EXPECT_EQ(status.snapshot().openedSteadyMs, 0);
    const qint64 before = StationStatus::steadyNowMs();
    status.setSerial({true, true, QStringLiteral("/dev/ttyS0"), {}});
    const qint64 opened = status.snapshot().openedSteadyMs;
    EXPECT_GE(opened, before);
    status.setSerial({true, true, QStringLiteral("/dev/ttyS0"), {}});
    EXPECT_EQ(status.snapshot().openedSteadyMs, opened);
    status.reset();
}

} // namespace
