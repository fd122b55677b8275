// What the station does before it opens anything: its command line (its own
// options, Qt's handed on, anything else refused) and the lock that keeps a
// second station out of a program directory.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "StationCommandLine.h"
#include "StationLock.h"
#include "support/TempProgramDir.h"

namespace varnel {
namespace {

StationCommandLine parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "varnel-station");
    static std::vector<std::vector<std::string>> kept; // argv outlives the parse, as main's does
    kept.push_back(args);
    std::vector<char*> argv;
    for (std::string& a : kept.back())
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return StationCommandLine::parse(static_cast<int>(args.size()), argv.data());
}

QStringList qtArgs(const StationCommandLine& cl)
{
    QStringList out;
    for (char* a : cl.qtArgs)
        if (a)
            out << QString::fromLocal8Bit(a);
    return out;
}

TEST(StationCommandLine, OwnOptionsQtsOptionsAndTheRest)
{
    using Action = StationCommandLine::Action;
    const struct {
        std::vector<std::string> args;
        Action action;
        bool waitForPort;
        QStringList toQt; // after the program name
        QString refused;
    } cases[] = {
        {{}, Action::Run, false, {}, {}},
        {{"--wait-for-port"}, Action::Run, true, {}, {}},
        {{"--help"}, Action::Help, false, {}, {}},
        {{"-h"}, Action::Help, false, {}, {}},
        {{"--version"}, Action::Version, false, {}, {}},
        // The first of help and version wins; nothing after it is judged.
        {{"--version", "--bogus"}, Action::Version, false, {}, {}},
        {{"-platform", "offscreen", "--wait-for-port"}, Action::Run, true, {"-platform", "offscreen"}, {}},
        {{"--platform", "xcb", "-display", ":1", "-style=fusion", "-reverse"},
         Action::Run,
         false,
         {"--platform", "xcb", "-display", ":1", "-style=fusion", "-reverse"},
         {}},
        // A value that looks like an option is still the value.
        {{"-qwindowtitle", "--help"}, Action::Run, false, {"-qwindowtitle", "--help"}, {}},
        {{"--bogus"}, Action::Refuse, false, {}, "unknown argument --bogus"},
        {{"--wait-for-port=yes"}, Action::Refuse, false, {}, "unknown argument --wait-for-port=yes"},
        {{"/dev/ttyUSB0"}, Action::Refuse, false, {}, "unknown argument /dev/ttyUSB0"},
        {{"-version"}, Action::Refuse, false, {}, "unknown argument -version"},
        {{"-reverse=1"}, Action::Refuse, false, {"-reverse=1"}, "unknown argument -reverse=1"},
        {{"-display"}, Action::Refuse, false, {"-display"}, "-display needs a value"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const StationCommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.waitForPort, c.waitForPort);
        EXPECT_EQ(cl.refused, c.refused);
        ASSERT_FALSE(cl.qtArgs.empty());
        EXPECT_EQ(cl.qtArgs.back(), nullptr);
        if (c.action == Action::Run) {
            EXPECT_EQ(qtArgs(cl), QStringList{"varnel-station"} + c.toQt);
        }
    }
}

QString lockText(const test::TempProgramDir& dir)
{
    QFile f(StationLock::lockPath(dir.path()));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<unreadable>");
}

// flock belongs to an open file, so a second lock in this same process
// meets the first just as another process would.
TEST(StationLock, SecondStartInTheSameDirectoryIsRefusedAndNamesTheHolder)
{
    test::TempProgramDir dir;
    QDir(dir.path()).removeRecursively(); // not even the directory: the lock makes log/
    QDir().mkpath(dir.path());

    StationLock first;
    ASSERT_EQ(first.acquire(dir.path()), StationLock::Outcome::Taken) << first.problem().toStdString();
    EXPECT_EQ(lockText(dir), QString::number(::getpid()) + "\n");

    StationLock second;
    EXPECT_EQ(second.acquire(dir.path()), StationLock::Outcome::HeldByAnother);
    EXPECT_EQ(second.holderPid(), ::getpid());
    // The refused start leaves the holder's pid in place.
    EXPECT_EQ(lockText(dir), QString::number(::getpid()) + "\n");

    // Another program directory is another station.
    test::TempProgramDir other;
    StationLock third;
    EXPECT_EQ(third.acquire(other.path()), StationLock::Outcome::Taken);
}

TEST(StationLock, FileOfAStationThatDiedIsTakenOver)
{
    test::TempProgramDir dir;
    // kill -9 leaves the file and a longer pid in it; the lock went with the process.
    dir.write("/log/station.lock", "4194303\n");
    StationLock lock;
    ASSERT_EQ(lock.acquire(dir.path()), StationLock::Outcome::Taken);
    EXPECT_EQ(lockText(dir), QString::number(::getpid()) + "\n");
}

TEST(StationLock, DirectoryThatCannotHoldTheLockIsAFailureThatSaysWhy)
{
    test::TempProgramDir dir;
    QDir(dir.file("/log")).removeRecursively();
    dir.write("/log", "a file where the log folder belongs");
    StationLock lock;
    EXPECT_EQ(lock.acquire(dir.path()), StationLock::Outcome::Failed);
    EXPECT_TRUE(lock.problem().contains(dir.file("/log"))) << lock.problem().toStdString();
}

} // namespace
} // namespace varnel
