// Choosing the gateway's hardware address and storing it in DEFAULT machex.
#include <gtest/gtest.h>

#include "settings/HardwareAddress.h"
#include "settings/Settings.h"

using namespace varnel;

namespace {

struct NormalizeCase {
    const char* in;
    const char* out;
};

TEST(HardwareAddressText, Normalizes)
{
    const NormalizeCase cases[] = {
        {"0A:1B:2C:3D:4E:5F", "0a1b2c3d4e5f"},
        {"00:00:5e:00:53:01", "00005e005301"}, // leading zeros kept
        {"0a-1b-2c-3d-4e-5f", "0a1b2c3d4e5f"},
        {"", ""},
        {"00:11:22:33:44", ""},          // too short
        {"00:11:22:33:44:55:66:77", ""}, // not 48 bits
        {"0G:11:22:33:44:55", ""},
    };
    for (const NormalizeCase& c : cases)
        EXPECT_EQ(HardwareAddress::normalize(c.in), QString(c.out)) << c.in;
}

TEST(HardwareAddressChoice, FirstUsableAdapterByName)
{
    struct ChoiceCase {
        const char* name;
        QList<NetworkAdapter> adapters;
        QString expected;
    };
    const ChoiceCase cases[] = {
        {"none", {}, ""},
        {"onlyLoopback", {{"lo", true, "00:00:00:00:00:00"}}, ""},
        {"sortedByName",
         {{"wlan0", false, "AA:BB:CC:DD:EE:FF"}, {"eth0", false, "01:02:03:04:05:06"}, {"lo", true, ""}},
         "010203040506"},
        {"skipsZeroAndEmpty",
         {{"dummy0", false, "00:00:00:00:00:00"},
          {"eno1", false, ""},
          {"tun0", false, ""},
          {"wlp2s0", false, "0A:00:00:00:00:01"}},
         "0a0000000001"},
        {"skipsLoopbackEvenWithAddress",
         {{"a", true, "11:22:33:44:55:66"}, {"b", false, "22:33:44:55:66:77"}},
         "223344556677"},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(HardwareAddress::choose(c.adapters), c.expected) << c.name;
}

TEST(HardwareAddressChoice, HostChoiceIsEmptyOrTwelveDigits)
{
    const QString host = HardwareAddress::host();
    EXPECT_TRUE(host.isEmpty() || HardwareAddress::normalize(host) == host) << host.toStdString();
    EXPECT_EQ(host, HardwareAddress::host()) << "the choice must be stable";
}

TEST(Machex, StoredOnlyWhenTwelveDigitsAndDifferent)
{
    struct MachexCase {
        const char* name;
        QString stored;
        QString address;
        bool changed;
        QString after;
    };
    const MachexCase cases[] = {
        {"equalLeftAlone", "0a1b2c3d4e5f", "0a1b2c3d4e5f", false, "0a1b2c3d4e5f"},
        {"differentStored", "0a1b2c3d4e5f", "001122334455", true, "001122334455"},
        {"emptyStored", "", "001122334455", true, "001122334455"},
        {"noAdapter", "0a1b2c3d4e5f", "", false, "0a1b2c3d4e5f"},
        {"wrongLength", "0a1b2c3d4e5f", "1122334455", false, "0a1b2c3d4e5f"},
    };
    for (const MachexCase& c : cases) {
        auto s = Settings::fromText("[DEFAULT]\nmachex = \"" + c.stored + "\"\n");
        EXPECT_EQ(HardwareAddress::applyMachex(*s, c.address), c.changed) << c.name;
        EXPECT_EQ(s->text("DEFAULT", "machex"), c.after) << c.name;
    }
}

TEST(Machex, MissingKeyOrSectionFails)
{
    auto noKey = Settings::fromText("[DEFAULT]\n");
    EXPECT_THROW(HardwareAddress::applyMachex(*noKey, "001122334455"), SettingsError);
    auto empty = Settings::fromText("");
    EXPECT_THROW(HardwareAddress::applyMachex(*empty, "001122334455"), SettingsError);
}

} // namespace
