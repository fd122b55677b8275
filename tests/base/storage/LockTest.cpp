// A write meets another connection's write lock: it waits up to five seconds.
// These hold real locks for real time, so they are kept to these two cases.
#include <QFile>
#include <sqlite3.h>
#include <chrono>
#include <future>
#include <thread>

#include "storage/DBUtil.h"
#include "StorageFixture.h"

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
    std::promise<void> locked;
    std::thread holder([&] {
        sqlite3* other = nullptr;
        const QByteArray path = QFile::encodeName(db.path());
        sqlite3_open_v2(path.constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO device_auto_log (val) VALUES ('holder')", nullptr, nullptr,
                     nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    locked.get_future().wait();
    const bool ok = DBUtil::insertOrUpdateOne("INSERT INTO device_auto_log (val) VALUES (?)", {"writer"});
    holder.join();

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
