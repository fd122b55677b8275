// What start-up changes in the settings object before it is written back.
#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "settings/StartupSettings.h"

using namespace varnel;

namespace {

const char* kFile =
    "[DEFAULT]\nmachex = 0a1b2c3d4e5f # id\nbase_dir_info = /old\n"
    "[DATA]\nalarm_alert_number = \"2012,2013\"\n"
    "[SYSINFO]\nstart_time = 1\n[SERVER]\n[URL]\n[GRADEUP]\n";

TEST(StartSettings, AppliesEveryStartChange)
{
    struct Case {
        const char* name;
        QString host;
        QString machex;
    };
    const Case cases[] = {
        {"sameAddressKept", "0a1b2c3d4e5f", "0a1b2c3d4e5f"},
        {"newAddressStored", "00005e005301", "00005e005301"},
        {"noAddressKept", "", "0a1b2c3d4e5f"},
    };
    for (const Case& c : cases) {
        auto s = Settings::fromText(kFile);
        prepareStartSettings(*s, c.host, "/opt/varnel", 1700000123);
        EXPECT_EQ(s->serialize(), "[DEFAULT]\nmachex = " + c.machex +
                                      " # id\nbase_dir_info = /opt/varnel\n"
                                      "[DATA]\nalarm_alert_number = \"\"\n"
                                      "[SYSINFO]\nstart_time = 1700000123\n[SERVER]\n[URL]\n[GRADEUP]\n")
            << c.name;
    }
}

TEST(StartSettings, MissingPiecesFail)
{
    const char* files[] = {
        "",
        "[DEFAULT]\nmachex = 1\n[DATA]\n[SERVER]\n[URL]\n[GRADEUP]\n",    // no SYSINFO
        "[DEFAULT]\n[DATA]\n[SYSINFO]\n[SERVER]\n[URL]\n[GRADEUP]\n",     // no machex
        "[DEFAULT]\nmachex = 1\n[SYSINFO]\n[SERVER]\n[URL]\n[GRADEUP]\n", // no DATA
        "[DEFAULT]\nmachex = 1\n[DATA]\n[SYSINFO]\n[SERVER]\n[URL]\n",    // no GRADEUP
    };
    for (const char* f : files) {
        auto s = Settings::fromText(f);
        EXPECT_THROW(prepareStartSettings(*s, "001122334455", "/d", 1), SettingsError) << f;
    }
}

} // namespace
