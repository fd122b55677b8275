// The head bar's health notices, worked out from status snapshots.
#include <gtest/gtest.h>

#include "display/StatusTexts.h"

using varnel::StationStatus;
using varnel::StatusNotice;
using varnel::headNotices;

namespace {

StationStatus::Snapshot healthy()
{
    StationStatus::Snapshot s;
    s.serial = {true, true, QStringLiteral("/dev/ttyUSB0"), {}};
    return s;
}

TEST(StatusTexts, NothingWhenAllIsWellOrNotYetKnown)
{
    EXPECT_TRUE(headNotices(healthy()).isEmpty());
    EXPECT_TRUE(headNotices(StationStatus::Snapshot()).isEmpty());
}

TEST(StatusTexts, EachProblemInItsWordsAndOrder)
{
    StationStatus::Snapshot s = healthy();
    s.serial.open = false;
    s.serial.problem = QStringLiteral("No such file or directory");
    s.storage = {true, QStringLiteral("磁盘已满"), 1234};
    s.disk = {true, 0.04};
    const QList<StatusNotice> n = headNotices(s);
    ASSERT_EQ(n.size(), 3);
    EXPECT_EQ(n[0].text, QStringLiteral("串口 未连接"));
    EXPECT_EQ(n[0].toolTip, QStringLiteral("/dev/ttyUSB0: No such file or directory"));
    EXPECT_EQ(n[1].text, QStringLiteral("数据库写入失败: 磁盘已满 (1234 条待存)"));
    EXPECT_EQ(n[2].text, QStringLiteral("磁盘空间不足: 剩余 0.0 GB"));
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
    status.noteFrame(1700000000000LL);
    EXPECT_EQ(status.generation(), failing);
    EXPECT_EQ(status.snapshot().lastFrameMs, 1700000000000LL);
    status.setStorage({});
    EXPECT_NE(status.generation(), failing);
    status.reset();
}

} // namespace
