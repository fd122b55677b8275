// The free space of the program directory's filesystem as the head bar
// shows it: measured on real filesystems (a small and a large tmpfs over the
// program directory; they need root, as CI runs, and skip without it).
#include "ProcessingFixture.h"

#include "common/DiskSpace.h"
#include "common/StationStatus.h"
#include "support/ScratchMount.h"

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr quint64 GiB = 1ULL << 30;

TEST(DiskSpaceLimit, BelowFivePercentOrOneGiBIsLow)
{
    struct Case {
        const char* name;
        quint64 freeBytes;
        quint64 totalBytes;
        bool low;
    };
    const Case cases[] = {
        {"below_one_gib", GiB - 1, 100 * GiB, true},
        {"one_gib_on_a_small_disk", GiB, 10 * GiB, false},
        {"below_five_percent", 5 * GiB - 1, 100 * GiB, true},
        {"five_percent", 5 * GiB, 100 * GiB, false},
        {"empty_disk", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((DiskSpace{c.freeBytes, c.totalBytes}.low()), c.low);
    }
}

class DiskWatch : public ProcessingFixture {
protected:
    DiskWatch() { StationStatus::instance().reset(); }
};

TEST_F(DiskWatch, TheHeadBarLearnsOfLittleSpaceOnTheProgramDirectory)
{
    struct Case {
        const char* name;
        qint64 size;
        bool low;
    };
    const Case cases[] = {
        {"small_disk", 64LL << 20, true},
        {"large_disk", 64LL << 30, false}, // tmpfs takes memory only as it fills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchMount mount = ScratchMount::tmpfs(dir.path(), c.size);
        if (!mount.ok())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.why().toStdString();
        makeThread(QStringLiteral("LT2,T2"));
        const int linesBefore = capture.text().count(QStringLiteral("little free space for %1").arg(dir.path()));
        thread->runOneCycle();
        const StationStatus::Disk disk = StationStatus::instance().snapshot().disk;
        EXPECT_EQ(disk.low, c.low);
        EXPECT_NEAR(disk.freeGb, double(c.size) / double(GiB), 0.01);
        EXPECT_EQ(capture.text().count(QStringLiteral("little free space for %1").arg(dir.path())) - linesBefore,
                  c.low ? 1 : 0);
    }
}

TEST_F(DiskWatch, SpaceIsLookedAtEveryTenSeconds)
{
    ScratchMount mount = ScratchMount::tmpfs(dir.path(), 64LL << 20);
    if (!mount.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.why().toStdString();
    thread->runOneCycle();
    const double before = StationStatus::instance().snapshot().disk.freeGb;
    const QString filler = fillFilesystem(dir.path());
    thread->runOneCycle(); // 0.5 s later: not looked at again yet
    EXPECT_EQ(StationStatus::instance().snapshot().disk.freeGb, before);
    clock.advanceSeconds(10);
    thread->runOneCycle();
    EXPECT_LT(StationStatus::instance().snapshot().disk.freeGb, 0.001);
    EXPECT_EQ(capture.text().count(QStringLiteral("little free space")), 1) << "told when it becomes low";
}

} // namespace
