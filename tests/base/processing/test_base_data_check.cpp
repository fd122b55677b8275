// Base-data values that must be numbers: each unreadable value is logged once
// per instrument, logged again when it changes or comes back, and the base
// data may be asked for at most once an hour while one is unreadable.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "processing/BaseDataCheck.h"

using namespace varnel;
using namespace varnel::test;

namespace {

TEST(BaseDataCheck, EachUnreadableValueIsLoggedOncePerInstrument)
{
    LogCapture capture;
    BaseDataCheck check;
    struct Step {
        const char* pid;
        QVariant diameter;
        bool unreadable;
        int linesAfter;
    };
    const Step steps[] = {
        {"201001", "abc", true, 1},       {"201001", "abc", true, 1}, // the same value again: no line
        {"201002", "abc", true, 2},                                   // another instrument
        {"201001", "xyz", true, 3},                                   // changed
        {"201001", 2400, false, 3},                                   // corrected
        {"201001", "abc", true, 4},                                   // bad again
        {"201001", " 2400 ", false, 4},                               // a number in a text is a number
        {"201001", QVariant(), false, 4},                             // missing is not unreadable
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.pid, s.diameter.toString()).toStdString());
        Record row{{QStringLiteral("vessel_diameter"), s.diameter}, {QStringLiteral("vessel_type"), 1}};
        EXPECT_EQ(check.removeUnreadable(QString::fromLatin1(s.pid), row, capture.log()), s.unreadable);
        EXPECT_EQ(row.contains(QStringLiteral("vessel_diameter")), !s.unreadable);
        EXPECT_TRUE(row.contains(QStringLiteral("vessel_type")));
        EXPECT_EQ(capture.text().count(QStringLiteral("base data vessel_diameter")), s.linesAfter);
    }
}

TEST(BaseDataCheck, AskedForAgainAtMostOnceAnHour)
{
    LogCapture capture;
    BaseDataCheck check;
    Record row{{QStringLiteral("media"), QStringLiteral("LNG")}};
    const QString pid = QStringLiteral("201001");
    EXPECT_FALSE(check.refetchDue(pid, 0)) << "nothing unreadable yet";
    check.removeUnreadable(pid, row, capture.log());
    const qint64 hour = BaseDataCheck::kRefetchIntervalMs;
    EXPECT_TRUE(check.refetchDue(pid, 1000));
    EXPECT_FALSE(check.refetchDue(pid, 1000 + hour - 1));
    EXPECT_TRUE(check.refetchDue(pid, 1000 + hour));
    EXPECT_FALSE(check.refetchDue(pid, 1000 + hour));
}

} // namespace
