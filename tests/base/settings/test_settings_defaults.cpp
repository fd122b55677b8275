// A site's settings file from an older version, brought up to the installed
// program's shipped file on its first start: missing keys are added, the
// site's own values and comments stay, keys that start-up needs stay required.
#include <QFile>
#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "settings/SettingsDefaults.h"

using varnel::Settings;

namespace {

QString shippedText()
{
    QFile f(QStringLiteral(VARNEL_SOURCE_DIR "/resources/conf/config.ini"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// The shipped file as an older version left it at a site: some lines gone,
// some values the site's own.
QString olderSiteFile(const QStringList& droppedKeys, const QList<QPair<QString, QString>>& changed)
{
    QStringList lines = shippedText().split('\n');
    for (const QString& key : droppedKeys)
        lines.erase(
            std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(key + " ="); }),
            lines.end());
    for (const auto& c : changed)
        for (QString& l : lines)
            if (l.startsWith(c.first + " ="))
                l = c.first + " = " + c.second;
    return lines.join('\n');
}

TEST(ShippedSettings, BuiltInCopyIsTheShippedFile)
{
    const auto builtIn = varnel::shippedSettings();
    EXPECT_EQ(builtIn->serialize(), Settings::fromText(shippedText())->serialize());
}

TEST(ShippedSettings, OlderSiteFileGetsTheNewKeysAndKeepsItsOwn)
{
    auto site = Settings::fromText(olderSiteFile({"coap_host", "coap_port", "ca_file", "mode", "log_total_mb"},
                                                 {{"serial_port", "/dev/ttyS3 # the site's port"},
                                                  {"cloud_base_url", "https://cloud.example:9443"},
                                                  {"temperature_model", "LT9,"},
                                                  {"version", "2.0.3"}}));
    const auto shipped = Settings::fromText(shippedText());

    const QStringList written = varnel::fillFromShippedSettings(*site, *shipped);
    EXPECT_EQ(written, QStringList({"DEFAULT log_total_mb", "DATA mode", "SERVER coap_host", "SERVER coap_port",
                                    "URL ca_file"}));

    // The site's values, comments included, are its own still.
    EXPECT_EQ(site->text("SERVER", "serial_port"), "/dev/ttyS3");
    EXPECT_EQ(site->text("URL", "cloud_base_url"), "https://cloud.example:9443");
    EXPECT_EQ(site->list("DEFAULT", "temperature_model"), QStringList({"LT9"}));
    // The new ones are the shipped values; the version is not a shipped
    // value taken over but the program's, set on its own.
    EXPECT_EQ(site->text("SERVER", "coap_host"), "");
    EXPECT_EQ(site->text("DATA", "mode"), shipped->text("DATA", "mode"));
    EXPECT_EQ(site->integer("DEFAULT", "log_total_mb"), 1024);
    EXPECT_EQ(site->text("DEFAULT", "version"), "2.0.3");

    // Written back and read again, it holds the same; comments survive.
    const QString text = site->serialize();
    EXPECT_TRUE(text.contains("serial_port = /dev/ttyS3 # the site's port\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("# Serial port of the LoRa concentrator")) << text.toStdString();
    const auto reread = Settings::fromText(text);
    EXPECT_EQ(reread->serialize(), text);
    EXPECT_TRUE(reread->hasKey("SERVER", "coap_port"));
    // New keys come after the section's own keys, not in another section.
    EXPECT_EQ(reread->keys("SERVER"), QStringList({"serial_port", "baudrate", "coap_host", "coap_port"}));

    // The next start finds nothing to add.
    EXPECT_TRUE(varnel::fillFromShippedSettings(*site, *shipped).isEmpty());
}

// A file without one of these is broken, not old: start-up must go on to
// report it rather than run on a shipped default (a serial port, an identity).
TEST(ShippedSettings, KeysStartUpNeedsAreNotFilledIn)
{
    const auto shipped = Settings::fromText(shippedText());
    for (const char* key :
         {"machex", "time_unit", "interval", "version", "temperature_model", "serial_port", "baudrate"}) {
        SCOPED_TRACE(key);
        auto site = Settings::fromText(olderSiteFile({key}, {}));
        varnel::fillFromShippedSettings(*site, *shipped);
        EXPECT_FALSE(
            site->hasKey(key == QString("serial_port") || key == QString("baudrate") ? "SERVER" : "DEFAULT", key));
    }
}

TEST(ShippedSettings, VersionIsTheProgramsWhereTheSiteHoldsAnother)
{
    const struct {
        const char* name;
        QString file;
        bool changed;
        const char* after; // the version line written back; nullptr: no such key
    } cases[] = {
        {"older", "[DEFAULT]\nversion = 2.0.3   # as installed\n", true, "version = 2.9.1   # as installed"},
        {"the same", "[DEFAULT]\nversion = 2.9.1\n", false, "version = 2.9.1"},
        {"newer (a downgrade)", "[DEFAULT]\nversion = 3.0.0\n", true, "version = 2.9.1"},
        {"a list", "[DEFAULT]\nversion = 2.9.1,\n", true, "version = 2.9.1"},
        {"missing: start-up reports it", "[DEFAULT]\nmachex = 0\n", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto site = Settings::fromText(c.file);
        EXPECT_EQ(varnel::updateProgramVersion(*site, "2.9.1"), c.changed);
        const QString text = site->serialize();
        if (c.after)
            EXPECT_TRUE(text.contains(QString(c.after) + "\n")) << text.toStdString();
        else
            EXPECT_FALSE(site->hasKey("DEFAULT", "version"));
        EXPECT_FALSE(varnel::updateProgramVersion(*site, "2.9.1"));
    }
}

TEST(ShippedSettings, MissingSectionOfTheFirstReleaseIsNotAdded)
{
    auto site = Settings::fromText("[DEFAULT]\nversion = 2.1.0\n[DATA]\nmode = 0\n");
    varnel::fillFromShippedSettings(*site, *Settings::fromText(shippedText()));
    EXPECT_EQ(site->sections(), QStringList({"DEFAULT", "DATA"}));
}

TEST(ShippedSettings, MissingFileStaysEmptySoStartUpReportsIt)
{
    auto site = Settings::fromText(QString());
    EXPECT_TRUE(varnel::fillFromShippedSettings(*site, *Settings::fromText(shippedText())).isEmpty());
    EXPECT_TRUE(site->sections().isEmpty());
}

TEST(ShippedSettings, SectionOfALaterVersionIsAddedWithItsKeys)
{
    auto site = Settings::fromText("[DEFAULT]\nversion = 2.1.0\n# end of the site's file\n");
    const auto shipped = Settings::fromText(
        "[DEFAULT]\nversion = 2.1.0\nlog_days = 90\n[EXPORT]\n# where spreadsheets go\n"
        "folder = \"\"\ncolumns = time, level, pressure\n");
    EXPECT_EQ(varnel::fillFromShippedSettings(*site, *shipped),
              QStringList({"DEFAULT log_days", "EXPORT folder", "EXPORT columns"}));
    EXPECT_EQ(site->list("EXPORT", "columns"), QStringList({"time", "level", "pressure"}));
    EXPECT_EQ(site->serialize(),
              "[DEFAULT]\nversion = 2.1.0\nlog_days = 90\n# end of the site's file\n"
              "[EXPORT]\nfolder = \"\"\ncolumns = time, level, pressure\n");
}

} // namespace
