// Rotation of the log files, driven by an injected clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/time.h>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "support/TempProgramDir.h"
#include "log/RotatingLogFile.h"

using namespace varnel;

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

qint64 localMs(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

QString dateSuffix(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyyMMdd");
}

class RotationTest : public ::testing::Test {
protected:
    QString logPath() const { return m_dir.path() + "/log/data.log"; }
    QStringList lines(const QString& path) const { return test::readTextLines(path); }
    QStringList files() const { return QDir(m_dir.path() + "/log").entryList(QDir::Files, QDir::Name); }
    static void setMtime(const QString& path, qint64 ms)
    {
        struct timeval tv[2];
        tv[0].tv_sec = tv[1].tv_sec = static_cast<time_t>(ms / 1000);
        tv[0].tv_usec = tv[1].tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
    }
    QTemporaryDir m_dir;
};

struct UnitCase {
    const char* unit;
    int interval;
    qint64 periodMs;
};

class RotationByUnit : public RotationTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(RotationByUnit, RotatesExactlyWhenIntervalHasPassed)
{
    const UnitCase& c = GetParam();
    // Start at local 23:00 so a day-sized period crosses midnight.
    const qint64 start = localMs(2024, 3, 5, 23);
    ManualClock clock(start);
    DataLog log(logPath(), c.unit, c.interval, &clock);
    log.write("first");
    clock.setMs(start + c.periodMs - 1);
    log.write("still first file");
    EXPECT_EQ(files(), QStringList{"data.log"});

    clock.setMs(start + c.periodMs);
    log.write("second");
    const QString rotated = "data.log." + dateSuffix(start);
    EXPECT_EQ(files(), (QStringList{"data.log", rotated}));
    ASSERT_EQ(lines(logPath()).size(), 1);
    EXPECT_TRUE(lines(logPath()).front().endsWith(" ==== second"));
    const QStringList old = lines(m_dir.path() + "/log/" + rotated);
    ASSERT_EQ(old.size(), 2);
    EXPECT_TRUE(old[0].endsWith(" ==== first"));

    // The next rotation is one period after the rotation, not after the start.
    clock.setMs(start + 2 * c.periodMs + c.periodMs / 2);
    log.write("third");
    // Rotated again, named after the start of the second period.
    const int names = dateSuffix(start) == dateSuffix(start + c.periodMs) ? 2 : 3;
    EXPECT_EQ(files().size(), names);
    EXPECT_TRUE(files().contains("data.log." + dateSuffix(start + c.periodMs)));
}

INSTANTIATE_TEST_SUITE_P(Units, RotationByUnit,
                         ::testing::Values(UnitCase{"S", 1, kSecond}, UnitCase{"S", 30, 30 * kSecond},
                                           UnitCase{"M", 5, 5 * kMinute}, UnitCase{"H", 1, kHour},
                                           UnitCase{"D", 1, kDay}, UnitCase{"D", 60, 60 * kDay}),
                         [](const auto& info) {
                             return std::string(info.param.unit) + std::to_string(info.param.interval);
                         });

TEST_F(RotationTest, SecondRotationOnOneDayReplacesTheFirst)
{
    const qint64 start = localMs(2024, 6, 1, 9);
    ManualClock clock(start);
    DataLog log(logPath(), "H", 1, &clock);
    log.write("hour nine");
    clock.setMs(start + kHour);
    log.write("hour ten");
    clock.setMs(start + 2 * kHour);
    log.write("hour eleven");
    const QString rotated = m_dir.path() + "/log/data.log." + dateSuffix(start);
    EXPECT_EQ(files(), (QStringList{"data.log", "data.log." + dateSuffix(start)}));
    const QStringList kept = lines(rotated);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.front().endsWith("hour ten"));
}

TEST_F(RotationTest, FirstRotationCountsFromLastChangeOfExistingFile)
{
    const qint64 now = localMs(2024, 3, 10, 12);
    QDir().mkpath(m_dir.path() + "/log");
    {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old line\n");
    }
    // Changed two days ago; a one-day interval is already over.
    setMtime(logPath(), now - 2 * kDay);
    ManualClock clock(now);
    DataLog log(logPath(), "D", 1, &clock);
    log.write("new");
    EXPECT_EQ(files(), (QStringList{"data.log", "data.log." + dateSuffix(now - 2 * kDay)}));
    EXPECT_EQ(lines(m_dir.path() + "/log/data.log." + dateSuffix(now - 2 * kDay)), QStringList{"old line"});
}

TEST_F(RotationTest, ExistingFileNotYetDueIsContinued)
{
    const qint64 now = localMs(2024, 3, 10, 12);
    QDir().mkpath(m_dir.path() + "/log");
    {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old line\n");
    }
    setMtime(logPath(), now - 30 * kMinute);
    ManualClock clock(now);
    DataLog log(logPath(), "H", 1, &clock);
    log.write("appended");
    clock.setMs(now + 29 * kMinute);
    log.write("still here");
    EXPECT_EQ(files(), QStringList{"data.log"});
    EXPECT_EQ(lines(logPath()).size(), 3);
    clock.setMs(now + 30 * kMinute);
    log.write("rotated");
    EXPECT_EQ(files().size(), 2);
}

TEST_F(RotationTest, CreatesMissingLogFolder)
{
    ManualClock clock;
    ErrorLog err(m_dir.path() + "/log/error.log", &clock);
    DataLog data(logPath(), "D", 1, &clock);
    err.infoLog("x");
    data.write("y");
    EXPECT_EQ(files(), (QStringList{"data.log", "error.log"}));
}

TEST_F(RotationTest, RefusesBadUnitOrInterval)
{
    struct Bad {
        const char* unit;
        int interval;
    };
    for (const Bad& b : {Bad{"W", 1}, Bad{"", 1}, Bad{"X", 1}, Bad{"D", 0}, Bad{"H", -3}}) {
        EXPECT_THROW(DataLog(logPath(), b.unit, b.interval), VarnelError) << b.unit << b.interval;
    }
}

TEST_F(RotationTest, UnopenableFileIsAnError)
{
    ASSERT_TRUE(QDir().mkpath(logPath())); // a folder where the file should be
    EXPECT_THROW(DataLog(logPath(), "D", 1), VarnelError);
}

TEST(RotationWriteFailure, IsSwallowed)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ManualClock clock;
    RotatingLogFile log("/dev/full", "D", 1, " - ", RotatingLogFile::Stamp::Seconds, &clock);
    EXPECT_NO_THROW(log.writeLine("lost on a full disk"));
}

} // namespace
