// Where exports go: the folder the operator's desktop shows.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "export/HistoryExport.h"

namespace varnel::test {
namespace {

// HOME and XDG_CONFIG_HOME pointed at a scratch folder for one test.
class DesktopFolderTest : public ::testing::Test {
protected:
    DesktopFolderTest() : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME"))
    {
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~DesktopFolderTest() override
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString home() const { return m_dir.path(); }
    void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig = false;
};

TEST_F(DesktopFolderTest, FollowsTheUsersDesktopDirectory)
{
    const QString h = home();
    const QByteArray dirsFile =
        "# written by xdg-user-dirs-update\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
    struct Case {
        const char* what;
        QString configHome; // XDG_CONFIG_HOME; empty: unset
        QString file;       // where user-dirs.dirs goes; empty: none
        QByteArray content;
        QString expected;
    } cases[] = {
        {"no user-dirs.dirs", {}, {}, {}, h + "/Desktop"},
        {"Chinese desktop", {}, h + "/.config/user-dirs.dirs", dirsFile, h + "/桌面"},
        {"XDG_CONFIG_HOME and an absolute path", h + "/cfg", h + "/cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"" + QFile::encodeName(h) + "/elsewhere/Desk\"\n", h + "/elsewhere/Desk"},
        {"a relative XDG_CONFIG_HOME is ignored", "cfg", h + "/.config/user-dirs.dirs", dirsFile, h + "/桌面"},
        {"a relative value is not allowed",
         {},
         h + "/.config/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"Desk\"\n",
         h + "/Desktop"},
        {"an unquoted value is not allowed",
         {},
         h + "/.config/user-dirs.dirs",
         "XDG_DESKTOP_DIR=$HOME/Desk\n",
         h + "/Desktop"},
        {"the home folder itself", {}, h + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n", h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(h).removeRecursively();
        QDir().mkpath(h);
        if (c.configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(c.configHome));
        if (!c.file.isEmpty())
            write(c.file, c.content);
        QString error;
        EXPECT_EQ(HistoryExport::desktopFolder(&error), c.expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(QFileInfo(c.expected).isDir()) << "created when missing";
    }
}

TEST_F(DesktopFolderTest, AFolderThatCannotBeMadeIsAnError)
{
    write(home() + "/Desktop", "not a folder");
    QString error;
    EXPECT_TRUE(HistoryExport::desktopFolder(&error).isEmpty());
    EXPECT_TRUE(error.contains("is not a folder")) << error.toStdString();

    write(home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop/inside\"\n");
    error.clear();
    EXPECT_TRUE(HistoryExport::desktopFolder(&error).isEmpty());
    EXPECT_TRUE(error.contains("cannot create the desktop folder")) << error.toStdString();
}

// An export that fails leaves no desktop folder it made; one that succeeds,
// or a folder that was there, stays.
TEST_F(DesktopFolderTest, AFailedExportTakesBackTheFoldersItMade)
{
    write(home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/a/b/桌面\"\n");
    const QDateTime now(QDate(2024, 1, 5), QTime(9, 30, 12));
    struct Case {
        const char* what;
        bool before; // $HOME/a exists already
        bool ok;     // the export succeeds
        bool after;  // $HOME/a/b/桌面 is there afterwards
    } cases[] = {
        {"failed: every level made goes", false, false, false},
        {"failed: a folder that was there stays", true, false, false},
        {"written: the folder stays", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home() + "/a").removeRecursively();
        if (c.before)
            QDir().mkpath(home() + "/a");
        QString given;
        const ExportOutcome r = HistoryExport::intoDesktopFolder(now, [&](const QString& path) {
            given = path;
            ExportOutcome o;
            o.ok = c.ok;
            return o;
        });
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(given, home() + "/a/b/桌面/20240105093012.xls");
        EXPECT_EQ(QFileInfo(home() + "/a/b/桌面").isDir(), c.after);
        EXPECT_EQ(QFileInfo(home() + "/a").isDir(), c.before || c.after);
    }
}

} // namespace
} // namespace varnel::test
