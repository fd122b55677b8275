// Both logs within one disk budget: the oldest rotated files of either log go
// first, a live file is rotated early in pieces before it could outgrow the
// budget, files that are not the logs' are never touched; and on a full
// filesystem no half line stays behind.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <sys/time.h>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "log/LogBudget.h"
#include "support/ScratchMount.h"
#include "support/TempProgramDir.h"

using namespace varnel;

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kDayMs = 24 * 3600 * 1000LL;

class LogBudgetTest : public ::testing::Test {
protected:
    QString logDir() const { return m_dir.path() + "/log"; }
    QString file(const QString& name) const { return logDir() + "/" + name; }
    QStringList files() const { return QDir(logDir()).entryList(QDir::Files, QDir::Name); }

    // A file of `bytes` whose last change was `ageDays` ago.
    void place(const QString& name, qint64 bytes, int ageDays) const
    {
        QDir().mkpath(logDir());
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(int(bytes), 'o'));
        f.close();
        struct timeval tv[2];
        tv[0].tv_sec = tv[1].tv_sec = time(nullptr) - ageDays * 86400;
        tv[0].tv_usec = tv[1].tv_usec = 0;
        ASSERT_EQ(::utimes(QFile::encodeName(file(name)).constData(), tv), 0);
    }

    qint64 sizeOf(const QString& name) const { return QFileInfo(file(name)).size(); }

    // A daily data log in a 1 MiB budget, and `lines` lines of about 1 KiB
    // written to it within the day ("out:<i> fff...").
    std::unique_ptr<DataLog> busyDay(int lines)
    {
        auto data = std::make_unique<DataLog>(file("data.log"), "D", 1, &m_clock);
        data->limitTo(m_budget);
        const QString filler(1000, QLatin1Char('f'));
        for (int i = 0; i < lines; ++i)
            data->write(QStringLiteral("out:%1 %2").arg(i).arg(filler));
        return data;
    }
    QString today() const { return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toString("yyyyMMdd"); }

    QTemporaryDir m_dir;
    ManualClock m_clock{QDateTime(QDate(2024, 5, 6), QTime(10, 0)).toMSecsSinceEpoch()};
    std::shared_ptr<LogBudget> m_budget = std::make_shared<LogBudget>(1024 * kKiB);
};

TEST_F(LogBudgetTest, OldestRotatedFilesOfEitherLogGoFirstAndNothingElse)
{
    place("error.log.20240101", 300 * kKiB, 5);
    place("data.log.20240102", 300 * kKiB, 4);
    place("data.log.20240103.1", 300 * kKiB, 3);
    place("error.log.20240104", 300 * kKiB, 2);
    place("notes.txt", 400 * kKiB, 9);
    place("data.log.old", 100 * kKiB, 9);
    place("error.log.2024", 100 * kKiB, 9);

    auto budget = std::make_shared<LogBudget>(1024 * kKiB);
    ErrorLog err(file("error.log"), &m_clock);
    DataLog data(file("data.log"), "D", 1, &m_clock);
    err.limitTo(budget);
    data.limitTo(budget);
    data.write("in:4002");

    // 1200 KiB over 1 MiB: down to a piece (128 KiB) below it, oldest first.
    EXPECT_EQ(files(), (QStringList{"data.log", "data.log.20240103.1", "data.log.old", "error.log", "error.log.2024",
                                    "error.log.20240104", "notes.txt"}));
    EXPECT_LE(budget->usedBytes(), budget->totalBytes() - budget->pieceBytes());
    EXPECT_EQ(sizeOf("notes.txt"), 400 * kKiB);
}

// A busy station: far more lines than the budget holds, a day after day.
TEST_F(LogBudgetTest, TotalAndLiveFilesStayWithinTheBudgetAndTheNewestLinesStay)
{
    auto budget = std::make_shared<LogBudget>(1024 * kKiB);
    ErrorLog err(file("error.log"), &m_clock);
    DataLog data(file("data.log"), "H", 6, &m_clock);
    err.limitTo(budget);
    data.limitTo(budget);
    const QString filler(200, QLatin1Char('a'));
    qint64 largestTotal = 0;
    for (int i = 0; i < 20000; ++i) { // about 4.6 MB of lines over ten days
        data.write(QStringLiteral("in:%1 %2").arg(i).arg(filler));
        if (i % 10 == 0)
            err.infoLog(QStringLiteral("line %1 %2").arg(i).arg(filler));
        m_clock.advanceMs(10 * kDayMs / 20000);
        if (i % 500 == 0)
            largestTotal = std::max(largestTotal, budget->usedBytes());
    }
    EXPECT_LE(largestTotal, budget->totalBytes());
    EXPECT_LE(budget->usedBytes(), budget->totalBytes());
    EXPECT_LE(sizeOf("data.log"), budget->pieceBytes());
    EXPECT_LE(sizeOf("error.log"), budget->pieceBytes());
    // What was deleted was old: the latest lines and most of the budget's worth are there.
    EXPECT_TRUE(test::readTextLines(file("data.log")).last().contains(QStringLiteral("in:19999 ")));
    EXPECT_GE(budget->usedBytes(), budget->totalBytes() / 2);
    const QRegularExpression rotated(QStringLiteral("^(data|error)\\.log(\\.\\d{8}(\\.\\d+)?)?$"));
    for (const QString& name : files())
        EXPECT_TRUE(rotated.match(name).hasMatch()) << name.toStdString();
}

// A day too busy for one piece: numbered pieces, which the day's own rotation
// (replacing a rotated file of its name) leaves alone.
TEST_F(LogBudgetTest, ABusyIntervalIsKeptInNumberedPieces)
{
    const QString day = today();
    const auto data = busyDay(300); // about 300 KiB: two pieces and the live file
    EXPECT_EQ(files(), (QStringList{"data.log", "data.log." + day + ".1", "data.log." + day + ".2"}));
    EXPECT_TRUE(test::readTextLines(file("data.log." + day + ".1")).first().contains(" ==== out:0 "));

    m_clock.advanceMs(kDayMs);
    data->write("next day");
    EXPECT_EQ(files(),
              (QStringList{"data.log", "data.log." + day, "data.log." + day + ".1", "data.log." + day + ".2"}));
    EXPECT_EQ(test::readTextLines(file("data.log")).size(), 1);
}

// More pieces than the budget keeps: the oldest go, and the numbers of those
// left still run in the order of their lines (no gap is filled again).
TEST_F(LogBudgetTest, PieceNumbersKeepTheirOrderWhenTheOldestAreDeleted)
{
    const QString day = today();
    const auto data = busyDay(1600); // about 1.6 MiB

    QList<int> numbers;
    for (const QString& name : files())
        if (name.startsWith("data.log." + day + "."))
            numbers << name.section('.', -1).toInt();
    std::sort(numbers.begin(), numbers.end());
    ASSERT_GE(numbers.size(), 2);
    EXPECT_GT(numbers.first(), 1) << "the oldest piece was kept";
    // The number each line was written with.
    const auto counter = [](const QString& l) {
        return l.section(QStringLiteral(" ==== out:"), 1).section(' ', 0, 0).toInt();
    };
    int previousLast = -1;
    for (int k = 0; k < numbers.size(); ++k) {
        EXPECT_EQ(numbers[k], numbers.first() + k) << "a gap among the pieces";
        const QStringList l = test::readTextLines(file(QStringLiteral("data.log.%1.%2").arg(day).arg(numbers[k])));
        ASSERT_FALSE(l.isEmpty());
        if (k > 0) {
            EXPECT_EQ(counter(l.first()), previousLast + 1) << "piece " << numbers[k] << " is not the next";
        }
        previousLast = counter(l.last());
    }
    EXPECT_EQ(counter(test::readTextLines(file("data.log")).first()), previousLast + 1);
}

TEST(LogBudgetLimits, TooSmallABudgetIsRefused)
{
    EXPECT_THROW(LogBudget{LogBudget::kMinimumBytes - 1}, VarnelError);
    // Braces: with parentheses the statement declares a variable (clang refuses it).
    EXPECT_NO_THROW(LogBudget{LogBudget::kMinimumBytes});
}

// The disk itself full (log/ on a 64 KiB tmpfs): lines that do not fit are
// lost whole, the ones before stay readable, and once there is room again
// logging goes on.
TEST(LogOnFullDisk, NoHalfLineStaysBehind)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::ScratchMount disk = test::ScratchMount::tmpfs(folder.path(), 64 * kKiB);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString filler = folder.path() + "/filler";
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(40 * kKiB, 'x'));
    }
    ManualClock clock;
    ErrorLog log(folder.path() + "/log/error.log", &clock);
    for (int i = 0; i < 400; ++i)
        log.infoLog(QStringLiteral("line %1 %2").arg(i).arg(QString(37 + i % 50, QLatin1Char('z'))));

    QFile f(log.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith('\n')) << "the file ends in a cut line";
    const QRegularExpression whole(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - line (\\d+) z+$"));
    const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    for (const QString& l : lines)
        EXPECT_TRUE(whole.match(l).hasMatch()) << "cut line: " << l.toStdString();
    EXPECT_LT(lines.size(), 400) << "the disk was never full";

    ASSERT_TRUE(QFile::remove(filler));
    log.infoLog("room again");
    EXPECT_TRUE(test::readTextLines(log.filePath()).last().endsWith(" - room again"));
}

} // namespace
