// A write meets another connection's write lock: it waits up to five seconds.
// These hold real locks for real time, so they are kept to these two cases.
#include <chrono>
#include <future>
#include <thread>

#include "storage/DBUtil.h"
#include "StorageFixture.h"
#include "support/HeldWriteLock.h"

namespace varnel::test {
namespace {

struct LockCase {
    const char* name;
    int holdMs;
    bool lands;
};

class LockTest : public StorageFixture, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, WriteWaitsForTheLock)
{
    const LockCase& c = GetParam();
    HeldWriteLock holder(db.path(), QStringLiteral("INSERT INTO device_auto_log (val) VALUES ('holder')"));
    auto released = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
        holder.release();
    });
    const bool ok = DBUtil::insertOrUpdateOne("INSERT INTO device_auto_log (val) VALUES (?)", {"writer"});
    released.wait();

    EXPECT_EQ(ok, c.lands);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log WHERE val = 'writer'").toInt(), c.lands ? 1 : 0);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log WHERE val = 'holder'").toInt(), 1);
    const QStringList lines = logLines();
    if (c.lands) {
        EXPECT_TRUE(lines.isEmpty());
    } else {
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].contains("locked")) << lines[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, LockTest,
                         ::testing::Values(LockCase{"HeldOneSecond", 1000, true},
                                           LockCase{"HeldSixSeconds", 6000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnel::test
