// Loading the settings file from disk and replacing it safely.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"

using varnel::Settings;
using varnel::SettingsError;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    QString file(const QString& name = "config.ini") const { return m_dir.path() + "/" + name; }
    void put(const QString& path, const QByteArray& bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray get(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsFileTest, MissingFileIsAnEmptyObject)
{
    auto s = Settings::load(file());
    EXPECT_FALSE(s->hasSection("DEFAULT"));
    EXPECT_THROW(s->value("DEFAULT", "machex"), SettingsError);
    EXPECT_EQ(s->path(), file());
}

TEST_F(SettingsFileTest, LoadsUtf8WithByteOrderMark)
{
    put(file(), "\xEF\xBB\xBF[DEFAULT]\nname = \xE5\x82\xA8\xE7\xBD\x90\n");
    auto s = Settings::load(file());
    EXPECT_EQ(s->text("DEFAULT", "name"), QStringLiteral("储罐"));
}

TEST_F(SettingsFileTest, InvalidUtf8IsRefused)
{
    put(file(), "[DEFAULT]\nname = \xFF\xFE\n");
    EXPECT_THROW(Settings::load(file()), SettingsError);
}

TEST_F(SettingsFileTest, RoundTripThroughDiskLeavesNoTemporaryFile)
{
    const QByteArray original = "# top\n[DEFAULT]\nmachex = 001122334455 # id\n[DATA]\nalarm_alert_number = \"\"\n";
    put(file(), original);
    ::chmod(QFile::encodeName(file()).constData(), 0640);

    auto s = Settings::load(file());
    s->set("DATA", "alarm_alert_number", "2012,2013");
    s->writeBack();

    EXPECT_EQ(entries(), QStringList{"config.ini"});
    EXPECT_EQ(get(file()),
              "# top\n[DEFAULT]\nmachex = 001122334455 # id\n[DATA]\nalarm_alert_number = \"2012,2013\"\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "write-back must keep the file's permissions";

    auto again = Settings::load(file());
    EXPECT_EQ(again->text("DATA", "alarm_alert_number"), "2012,2013");
    EXPECT_FALSE(again->value("DATA", "alarm_alert_number").isList);
}

// The file may name the cloud with its account: after a write-back it is
// never readable by everyone, whatever the umask and the old file's mode;
// a stricter mode the site chose stays.
TEST_F(SettingsFileTest, WriteBackModeIsPrivateWhateverTheUmask)
{
    const struct {
        const char* name;
        mode_t umask;
        int oldMode; // -1: no file yet
        mode_t expected;
    } cases[] = {
        {"new file, umask 000", 0, -1, 0640},       {"new file, umask 077", 077, -1, 0640},
        {"world-writable old file", 0, 0666, 0640}, {"world-readable old file", 022, 0644, 0640},
        {"stricter old file", 022, 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        if (c.oldMode >= 0) {
            put(file(), "[DEFAULT]\nmachex = 001122334455\n");
            ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), mode_t(c.oldMode)), 0);
        }
        const mode_t old = ::umask(c.umask);
        Settings::fromText(QStringLiteral("[DEFAULT]\nmachex = 001122334455\n"), file())->writeBack();
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

TEST_F(SettingsFileTest, FailedRenameKeepsOldContentAndLeavesNoTemporary)
{
    // A directory where the file should be: the final rename cannot succeed.
    const QString target = file("conf.ini");
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    auto s = Settings::fromText("[DEFAULT]\nk = v\n", target);
    EXPECT_THROW(s->writeBack(), SettingsError);
    EXPECT_EQ(entries(), QStringList{"conf.ini"});
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_F(SettingsFileTest, ReadOnlyFolderKeepsOldFileIntact)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    const QByteArray original = "[DEFAULT]\nk = old\n";
    put(file(), original);
    auto s = Settings::load(file());
    s->set("DEFAULT", "k", "new");
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0555);
    EXPECT_THROW(s->writeBack(), SettingsError);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    EXPECT_EQ(get(file()), original);
    EXPECT_EQ(entries(), QStringList{"config.ini"});
}

TEST_F(SettingsFileTest, MissingFolderIsAWriteFailure)
{
    auto s = Settings::fromText("[DEFAULT]\n", m_dir.path() + "/no/such/config.ini");
    EXPECT_THROW(s->writeBack(), SettingsError);
}

TEST_F(SettingsFileTest, WriteBackThroughSymlinkReplacesTheTarget)
{
    put(file("real.ini"), "[DEFAULT]\nk = old\n");
    ASSERT_TRUE(QFile::link(file("real.ini"), file()));
    auto s = Settings::load(file());
    s->set("DEFAULT", "k", "new");
    s->writeBack();
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(get(file("real.ini")), "[DEFAULT]\nk = new\n");
}

} // namespace
