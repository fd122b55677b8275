// The open-dialog list DATA alarm_alert_number: membership by whole ids, and
// what reaches the file when.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/VarnelError.h"
#include "settings/OpenAlarmList.h"
#include "settings/Settings.h"

using namespace varnel;

namespace {

std::unique_ptr<Settings> withList(const QString& list, const QString& path = QString())
{
    return Settings::fromText(QStringLiteral("[DATA]\nalarm_alert_number = \"%1\"\n").arg(list), path);
}

QString onDisk(const QString& path)
{
    return Settings::load(path)->text(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"));
}

TEST(OpenAlarmList, AnIdIsListedOnlyAsAWholeItem)
{
    const struct {
        const char* list;
        const char* id;
        bool listed;
    } cases[] = {
        {"", "2012", false},
        {"2012", "2012", true},
        {"20123", "2012", false}, // a longer id that starts with it
        {"12012", "2012", false}, // one that ends with it
        {"2012,20123", "20123", true},
        {"20123,2012", "2012", true},
        {"20123,201,2012", "201", true},
        {"2099,20123", "2012", false},
        {"2012", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.id);
        const auto config = withList(QString::fromUtf8(c.list));
        EXPECT_EQ(OpenAlarmList(config.get()).contains(QString::fromUtf8(c.id)), c.listed);
    }
}

TEST(OpenAlarmList, ChangesReachTheFileOnlyWhenWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const auto config = withList(QString(), path);
    config->writeBack();
    OpenAlarmList list(config.get());

    // A burst: the ids in memory at once, the file once at the end.
    list.add(QStringLiteral("2001"), false);
    list.add(QStringLiteral("2002"), false);
    EXPECT_EQ(list.ids(), (QStringList{"2001", "2002"}));
    EXPECT_EQ(onDisk(path), QString());
    list.write();
    EXPECT_EQ(onDisk(path), QStringLiteral("2001,2002"));

    bool last = true;
    EXPECT_TRUE(list.remove(QStringLiteral("2001"), true, &last));
    EXPECT_FALSE(last);
    EXPECT_EQ(onDisk(path), QStringLiteral("2002"));
    // An id not listed is reported, the list is written all the same.
    EXPECT_FALSE(list.remove(QStringLiteral("2077"), true, &last));
    EXPECT_TRUE(last);
    EXPECT_TRUE(list.remove(QStringLiteral("2002"), false, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(onDisk(path), QStringLiteral("2002"));
    list.add(QStringLiteral("2003"), true);
    EXPECT_EQ(onDisk(path), QStringLiteral("2003"));
}

TEST(OpenAlarmList, WithoutSettingsEveryUseThrows)
{
    OpenAlarmList list(nullptr);
    EXPECT_THROW(list.contains(QStringLiteral("2001")), VarnelError);
    EXPECT_THROW(list.add(QStringLiteral("2001"), false), VarnelError);
    EXPECT_THROW(list.write(), VarnelError);
}

} // namespace
