// The one catch-and-log helper: what it catches, the place each failure is
// logged at, and what it gives back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <stdexcept>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "support/TempProgramDir.h"

using namespace varnel;

namespace {

constexpr int kThrowLine = 1234;

struct Case {
    const char* name;
    QString context;
    std::function<void()> body;
    const char* place;   // the file (and line) the log line names; null: nothing logged
    const char* message; // what follows the place
};

QStringList runLoggedLines(const QString& context, const std::function<void()>& body, bool* returned)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/error.log");
    ManualClock clock(0);
    {
        ErrorLog log(path, &clock);
        *returned = VARNEL_RUN_LOGGED(&log, context, body);
    }
    return test::readTextLines(path);
}

TEST(RunLogged, EachFailureBecomesOneLineAtItsPlace)
{
    const Case cases[] = {
        {"returns normally", QStringLiteral("step"), [] {}, nullptr, nullptr},
        {"a failure with its place", QStringLiteral("handleO2 201001"),
         [] { throw VarnelError("/src/base/x.cpp", kThrowLine, QStringLiteral("no column")); },
         "/src/base/x.cpp [line:1234]", "handleO2 201001: no column"},
        {"a failure without its place: the caller's", QStringLiteral("step"),
         [] { throw VarnelError(QStringLiteral("plain")); }, "test_logged.cpp [line:", "step: plain"},
        {"any std::exception", QStringLiteral("step"), [] { throw std::out_of_range("index 7"); },
         "test_logged.cpp [line:", "step: index 7"},
        {"no context: the message alone", QString(), [] { throw std::runtime_error("refused"); },
         "test_logged.cpp [line:", "refused"},
        {"not an exception at all", QString(), [] { throw 42; }, "test_logged.cpp [line:", "unknown failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool returned = false;
        const QStringList lines = runLoggedLines(c.context, c.body, &returned);
        EXPECT_EQ(returned, c.place == nullptr);
        if (!c.place) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.place))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] - ") + QString::fromUtf8(c.message))) << lines[0].toStdString();
    }
}

// Thrown with VARNEL_FAIL, the line of the throw is named, not the call's.
TEST(RunLogged, NamesTheLineOfTheThrowNotOfTheCall)
{
    int thrownAt = 0;
    const auto body = [&thrownAt] {
        thrownAt = __LINE__ + 1;
        VARNEL_FAIL(QStringLiteral("boom"));
    };
    bool returned = true;
    const QStringList lines = runLoggedLines(QString(), body, &returned);
    EXPECT_FALSE(returned);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("test_logged.cpp [line:%1] - boom").arg(thrownAt)))
        << lines[0].toStdString();
}

TEST(RunLogged, WithoutALogTheFailureStillGoesNoFurther)
{
    EXPECT_FALSE(VARNEL_RUN_LOGGED(nullptr, QStringLiteral("step"), [] { throw std::runtime_error("lost"); }));
    EXPECT_TRUE(VARNEL_RUN_LOGGED(nullptr, QString(), [] {}));
}

} // namespace
