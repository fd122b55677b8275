// The station's error log under a flood: an event repeated within a minute is
// written once and counted, the count follows when the minute ends; events
// that differ only in their numbers count as the same, events of different
// names do not.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include "common/Clock.h"
#include "log/ErrorLog.h"
#include "log/RepeatFilter.h"
#include "support/TempProgramDir.h"

using namespace varnel;

namespace {

class RepeatedLines : public ::testing::Test {
protected:
    QStringList lines() const { return test::readTextLines(m_path); }
    // The messages, without their time stamps.
    QStringList messages() const
    {
        QStringList out;
        for (const QString& l : lines())
            out << l.section(QStringLiteral(" - "), 1);
        return out;
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.path() + "/log/error.log";
    ManualClock m_clock{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch()};
    std::unique_ptr<ErrorLog> m_log = std::make_unique<ErrorLog>(m_path, &m_clock, ErrorLog::Repeats::CountedPerMinute);
};

// A silent cloud at 10 reports a second: per report the time-out and the
// datagram, in turns, each datagram different.
TEST_F(RepeatedLines, SilentCloudCostsFourLinesAMinute)
{
    for (int i = 0; i < 600; ++i) {
        m_log->errorLog("/src/base/cloud/SendCoapDataThread.cpp", 131, "no reply: timed out");
        m_log->infoLog(QStringLiteral("4002%1b2303 5ff%2").arg(i, 4, 16, QLatin1Char('0')).arg(1700000000 + i));
        m_clock.advanceMs(99);
    }
    EXPECT_EQ(messages(), (QStringList{"/src/base/cloud/SendCoapDataThread.cpp [line:131] - no reply: timed out",
                                       "40020000b2303 5ff1700000000"}));
    m_clock.advanceMs(60 * 1000 - 600 * 99);
    m_log->flushRepeats();
    // The latest copy with the count of the ones held back.
    EXPECT_EQ(
        messages().mid(2),
        (QStringList{"/src/base/cloud/SendCoapDataThread.cpp [line:131] - no reply: timed out (repeated 599 times)",
                     "40020257b2303 5ff1700000599 (repeated 599 times)"}));
    // A new minute: the first copy is written again.
    m_log->errorLog("/src/base/cloud/SendCoapDataThread.cpp", 131, "no reply: timed out");
    EXPECT_EQ(lines().size(), 5);
}

TEST_F(RepeatedLines, ThreeLineEventsCountAsOne)
{
    for (int i = 0; i < 3; ++i)
        m_log->threeLine(QStringLiteral("database is locked (item %1)").arg(i), "/src/base/storage/DBUtil.cpp", 40);
    m_clock.advanceMs(60 * 1000);
    m_log->flushRepeats();
    EXPECT_EQ(messages(),
              (QStringList{"database is locked (item 0)", "/src/base/storage/DBUtil.cpp", "40",
                           "database is locked (item 2) (repeated 2 times)", "/src/base/storage/DBUtil.cpp", "40"}));
}

TEST_F(RepeatedLines, EveryOneBeforeTheEndIsWrittenWhenTheLogCloses)
{
    m_log->infoLog("serial port /dev/ttyUSB0 reopened");
    m_log->infoLog("serial port /dev/ttyUSB0 reopened");
    m_log->infoLog("single");
    m_log.reset();
    EXPECT_EQ(messages(), (QStringList{"serial port /dev/ttyUSB0 reopened", "single",
                                       "serial port /dev/ttyUSB0 reopened (repeated 1 times)"}));
}

// A minute that ends with nothing held back writes nothing more.
TEST_F(RepeatedLines, OnceInAMinuteIsJustWritten)
{
    for (int i = 0; i < 3; ++i) {
        m_log->infoLog("resend cycle skipped: the previous one is still sending");
        m_clock.advanceMs(60 * 1000);
        m_log->flushRepeats();
    }
    EXPECT_EQ(lines().size(), 3);
}

// A dropped report's line is its only record: two within a minute, alike but
// for their numbers, are both written.
TEST_F(RepeatedLines, LinesThatAreTheOnlyRecordAreEachWritten)
{
    for (const char* id : {"201001", "201002"})
        m_log->errorLogEach("/src/base/processing/handleDataThread.cpp", 383,
                            QStringLiteral("post_o2 report of %1 cannot be stored and is dropped").arg(id));
    m_clock.advanceMs(60 * 1000);
    m_log->flushRepeats();
    EXPECT_EQ(messages(),
              (QStringList{"/src/base/processing/handleDataThread.cpp [line:383] - post_o2 report of 201001 cannot be "
                           "stored and is dropped",
                           "/src/base/processing/handleDataThread.cpp [line:383] - post_o2 report of 201002 cannot be "
                           "stored and is dropped"}));
}

TEST(RepeatFilterKey, SameButForTheirNumbers)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2012 dataup_interval is not a whole number: '5x'", "2099 dataup_interval is not a whole number: '5x'", true},
        {"f.cpp [line:12] - no reply: timed out", "f.cpp [line:98] - no reply: timed out", true},
        {" NOT_ACCEPTABLE count:20 内容为:4002abcd0000", " NOT_ACCEPTABLE count:7 内容为:40020b0cff", true},
        {"in:4002abcdef0123", "in:deadbeef4002", true},
        {"put_a1: payload of 5 bytes is too short", "put_l2: payload of 5 bytes is too short", false},
        {"serial port /dev/ttyUSB0: cannot open", "serial port /dev/ttyUSB1: cannot open", false},
        {"no  method_name is put_c2", "no  method_name is put_c3", false},
        {"value 'deadbeef' refused", "value 'cafebabe' refused", false}, // no digit: a word, not a number
        {"database busy", "database locked", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepeatFilter::key({c.a}) == RepeatFilter::key({c.b}), c.same) << c.a << " / " << c.b;
}

} // namespace
