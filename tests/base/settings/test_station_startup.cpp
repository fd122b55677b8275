// Runs the staged station executable in a throwaway program directory and
// checks how start-up fails (one error-log line, a message, non-zero exit),
// what a good start leaves in the settings file, and that a stop signal ends
// a running station at once and cleanly.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"
#include "support/HeldWriteLock.h"
#include "support/PtyFixture.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using varnel::Settings;
using varnel::test::HeldWriteLock;
using varnel::test::PtyFixture;
using varnel::test::TestDatabase;
using varnel::test::waitUntil;

namespace {

const QString kStage = QStringLiteral(VARNEL_STAGE_DIR);

class StationDir {
public:
    StationDir() : m_dir(QStringLiteral(VARNEL_BINARY_DIR) + "/startup-test-XXXXXX")
    {
        const QString exe = m_dir.path() + "/varnel-station";
        // A hard link keeps the copy cheap; /proc/self/exe then names this folder.
        if (::link(QFile::encodeName(kStage + "/varnel-station").constData(), QFile::encodeName(exe).constData()) != 0)
            QFile::copy(kStage + "/varnel-station", exe);
        QDir root(m_dir.path());
        root.mkpath("conf");
        root.mkpath("bin");
        QFile::copy(kStage + "/bin/data.db", m_dir.path() + "/bin/data.db");
        root.mkpath("static/qss");
        QFile::link(kStage + "/static/image", m_dir.path() + "/static/image");
        QFile::copy(kStage + "/static/qss/monitor.qss", m_dir.path() + "/static/qss/monitor.qss");
    }
    QString path() const { return m_dir.path(); }
    bool ready() const { return QFileInfo(m_dir.path() + "/varnel-station").isExecutable(); }

    // The shipped settings file with some keys changed; a null `value` removes the key line.
    void writeConfig(const QString& serialPort, const QList<QPair<QString, QString>>& changes = {}) const
    {
        QFile in(QStringLiteral(VARNEL_SOURCE_DIR) + "/resources/conf/config.ini");
        in.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        auto apply = [&lines](const QString& key, const QString& value) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].startsWith(key + " =")) {
                    if (value.isNull())
                        lines.removeAt(i);
                    else
                        lines[i] = key + " = " + value;
                    return;
                }
            }
        };
        apply("serial_port", serialPort);
        for (const auto& c : changes) {
            if (c.first.startsWith('[')) // drop a whole section header
                lines.removeAll(c.first);
            else
                apply(c.first, c.second);
        }
        writeFile("/conf/config.ini", lines.join('\n').toUtf8());
    }
    void writeFile(const QString& rel, const QByteArray& bytes) const
    {
        QFile f(m_dir.path() + rel);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QStringList logLines(const QString& name) const
    {
        return varnel::test::readTextLines(m_dir.path() + "/log/" + name);
    }

    // `display` non-null: no QT_QPA_PLATFORM and DISPLAY set to it (unset
    // when empty), as on a gateway whose station was started from a plain
    // console or pointed at an X server that is not there.
    void start(QProcess& p, const char* display = nullptr) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!display) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.remove("QT_QPA_PLATFORM");
            if (*display)
                env.insert("DISPLAY", display);
            else
                env.remove("DISPLAY");
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_dir.path() + "/varnel-station", QStringList());
    }

    // The data log's first line comes after the settings write-back and after
    // the stop signals are taken over; false when the station ended first.
    bool waitForFirstDataLine(QProcess& p) const
    {
        for (int i = 0; i < 600 && logLines("data.log").isEmpty() && p.state() == QProcess::Running; ++i)
            p.waitForFinished(100);
        return !logLines("data.log").isEmpty() && p.state() == QProcess::Running;
    }

private:
    QTemporaryDir m_dir;
};

// A UDP port on loopback that takes datagrams and never answers: the cloud
// forwarding threads sit in their reply wait.
class SilentUdpPort {
public:
    SilentUdpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentUdpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

struct FailCase {
    const char* name;
    bool usePty;
    QList<QPair<QString, QString>> changes;
    bool removeConfig;
    bool removeStyleSheet;
    const char* fragment;          // expected in the error-log line and on stderr
    const char* display = nullptr; // see StationDir::start
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(StartupFailure, OneErrorLineAndNonZeroExit)
{
    const FailCase& c = GetParam();
    StationDir dir;
    ASSERT_TRUE(dir.ready());
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    dir.writeConfig(c.usePty ? pty.slavePath() : QString("/nonexistent/ttyVARNEL9"), c.changes);
    if (c.removeConfig)
        QFile::remove(dir.path() + "/conf/config.ini");
    if (c.removeStyleSheet)
        QFile::remove(dir.path() + "/static/qss/monitor.qss");

    QProcess p;
    dir.start(p, c.display);
    ASSERT_TRUE(p.waitForStarted());
    // A guard against a hang, not a performance limit.
    ASSERT_TRUE(p.waitForFinished(120000)) << "start-up failure must end the process";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);

    const QStringList err = dir.logLines("error.log");
    ASSERT_EQ(err.size(), 1) << err.join('\n').toStdString();
    const QRegularExpression form(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - \\S*main\\.cpp \\[line:\\d+\\] - (.+)$");
    const auto m = form.match(err.front());
    ASSERT_TRUE(m.hasMatch()) << err.front().toStdString();
    EXPECT_TRUE(m.captured(1).contains(c.fragment)) << err.front().toStdString();
    const QString stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(stderrText.contains(c.fragment)) << stderrText.toStdString();
    // A password in the cloud's address reaches neither.
    EXPECT_FALSE(err.front().contains("s3cret") || stderrText.contains("s3cret")) << stderrText.toStdString();
    if (c.display) {
        // Not Qt's abort: the station's own message alone, and code 1.
        EXPECT_EQ(stderrText, QString(c.fragment) + "\n");
        EXPECT_EQ(p.exitCode(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FailCase{"MissingSettingsFile", false, {}, true, false, "[DEFAULT]"},
        FailCase{"MissingSection", false, {{"[GRADEUP]", {}}}, false, false, "[GRADEUP]"},
        FailCase{"MissingMachex", false, {{"machex", QString()}}, false, false, "machex"},
        FailCase{"MissingVersion", false, {{"version", QString()}}, false, false, "version"},
        FailCase{"BadRotationUnit", false, {{"time_unit", "W"}}, false, false, "\"W\""},
        FailCase{"BadRotationInterval", false, {{"interval", "often"}}, false, false, "interval"},
        FailCase{"UnparsableFile", false, {{"mode", "\"unterminated"}}, false, false, "unterminated"},
        FailCase{"UnopenableSerialPort", false, {}, false, false, "/nonexistent/ttyVARNEL9"},
        FailCase{"MissingBaudrate", false, {{"baudrate", QString()}}, false, false, "baudrate"},
        FailCase{
            "MissingTemperatureModel", true, {{"temperature_model", QString()}}, false, false, "temperature_model"},
        FailCase{"MissingStyleSheet", true, {}, false, true, "monitor.qss"},
        FailCase{"PlainHttpCloud",
                 true,
                 {{"cloud_base_url", "http://127.0.0.1:8443"}},
                 false,
                 false,
                 "URL cloud_base_url \"http://127.0.0.1:8443\" is not an https address"},
        FailCase{"CloudAddressWithoutScheme",
                 true,
                 {{"cloud_base_url", "cloud.example:8443"}},
                 false,
                 false,
                 "is not an https address"},
        FailCase{"CloudAddressWithItsAccount",
                 true,
                 {{"cloud_base_url", "http://op:s3cret@127.0.0.1:8443"}},
                 false,
                 false,
                 "URL cloud_base_url \"http://***@127.0.0.1:8443\" is not an https address"},
        FailCase{"LogBudgetBelowOneMebibyte", false, {{"log_total_mb", "0"}}, false, false, "log_total_mb 0"},
        // clang-format off
        FailCase{"NoDisplay", true, {}, false, false,
                 "no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for a station without a screen", ""},
        FailCase{"DisplayThatDoesNotAnswer", true, {}, false, false,
                 "no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for a station without a screen", ":65432"}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupSuccess, RewritesSettingsAndWritesFirstDataLine)
{
    StationDir dir;
    ASSERT_TRUE(dir.ready());
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    // A file of an older version, without the logs' budget.
    dir.writeConfig(pty.slavePath(),
                    {{"alarm_alert_number", "\"2012,2013\""}, {"start_time", "5"}, {"log_total_mb", QString()}});
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    QProcess p;
    // Started under the loosest umask: the station's files get their own modes.
    const mode_t umaskBefore = ::umask(0);
    dir.start(p);
    ::umask(umaskBefore);
    ASSERT_TRUE(p.waitForStarted());
    dir.waitForFirstDataLine(p);
    // Give the later steps time to fail, if they are going to.
    p.waitForFinished(1500);
    const bool running = p.state() == QProcess::Running;
    if (running) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(running) << "station ended: " << p.readAllStandardError().toStdString()
                         << dir.logLines("error.log").join('\n').toStdString();

    const QStringList data = dir.logLines("data.log");
    ASSERT_FALSE(data.isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ==== first start and the "
                                   "version is 2\\.1\\.0$")
                    .match(data.front())
                    .hasMatch())
        << data.front().toStdString();

    auto s = Settings::load(dir.path() + "/conf/config.ini");
    EXPECT_EQ(s->text("DATA", "alarm_alert_number"), "");
    EXPECT_EQ(s->text("DEFAULT", "base_dir_info"), dir.path());
    EXPECT_GE(s->integer("SYSINFO", "start_time"), before);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(s->text("DEFAULT", "machex")).hasMatch());
    QFile f(dir.path() + "/conf/config.ini");
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("alarm_alert_number = \"\"\n"));
    EXPECT_TRUE(text.contains("# Gateway identity")) << "comments must survive the write-back";
    EXPECT_EQ(s->integer("DEFAULT", "log_total_mb"), 1024);
    EXPECT_TRUE(
        dir.logLines("error.log").join('\n').contains("settings taken from the shipped file: DEFAULT log_total_mb"));

    const auto mode = [&](const char* rel) {
        struct stat st {};
        return ::stat(QFile::encodeName(dir.path() + rel).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    EXPECT_EQ(mode("/log"), 0750u);
    EXPECT_EQ(mode("/log/error.log"), 0640u);
    EXPECT_EQ(mode("/log/data.log"), 0640u);
    EXPECT_EQ(mode("/conf/config.ini"), 0640u);
}

// An instrument with a pressure alarm range, and its report of 1.5 MPa: the
// report raises the alarm and the station opens the alarm dialog for it.
const QString kAlarmProduct = QStringLiteral("203000");
const QByteArray kAlarmReport = QByteArray::fromHex(
    "40024321b26f32ff00000bb80003004b01f405dcfa240102ff0009405da00000000000403e400000000000000000001e");

// A program directory whose settings point at a line held here and at a
// cloud that never answers.
struct StationOnLine {
    StationDir dir;
    PtyFixture pty;
    SilentUdpPort cloud;

    StationOnLine()
    {
        if (ready())
            dir.writeConfig(pty.slavePath(),
                            {{"coap_host", "127.0.0.1"}, {"coap_port", QString::number(cloud.port())}});
    }
    bool ready() const { return dir.ready() && pty.ok() && cloud.port() != 0; }
};

struct StopCase {
    const char* name;
    int signo;
    bool alarmDialogOpen;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

// The instrument of kAlarmReport, known to the station with its alarm range.
void seedAlarmInstrument(const StationDir& dir)
{
    TestDatabase db = TestDatabase::open(dir.path() + "/bin/data.db");
    db.query(QStringLiteral("INSERT INTO realtime_data (product_id, product_version, vessel_type, "
                            "vessel_diameter, nominal_volume, media, dataup_interval, update_time, "
                            "pressure_stand_full, pressure_alarm, liquid_alarm, pressure_status, "
                            "pressure_confirm, temperature_confirm, percent_confirm) VALUES (?, 'LT200', 1, "
                            "2400, 1000, 0, 3600, strftime('%s','now') - 60, 1.6, '0.10,1.20', '10,90', 0, "
                            "0, 0, 0)"),
             {kAlarmProduct});
}

// The dialog lists its instrument in the settings file once it is up.
bool waitForAlarmDialog(const StationDir& dir)
{
    return waitUntil(
        [&] {
            try {
                return Settings::load(dir.path() + "/conf/config.ini")
                    ->text("DATA", "alarm_alert_number")
                    .split(',')
                    .contains(kAlarmProduct);
            } catch (const std::exception&) {
                return false;
            }
        },
        30000);
}

// True once the process holds `device` open.
bool holdsDevice(qint64 pid, const QString& device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == device)
            return true;
    return false;
}

// `frame` as soon as the station holds the line, again every 20 ms until the
// station answers: opening the port discards what came before, and on a
// loaded machine the first data-log line can come well before the opening.
bool sendUntilAnswered(QProcess& p, PtyFixture& pty, const QByteArray& frame)
{
    if (!waitUntil([&] { return holdsDevice(p.processId(), pty.slavePath()); }, 30000))
        return false;
    for (int i = 0; i < 500; ++i) {
        if (!pty.write(frame))
            return false;
        if (!pty.waitForBytes(1, 20).isEmpty())
            return true;
    }
    return false;
}

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// The station ends cleanly on a stop signal, whatever its worker threads are
// doing: the serial link polling, the processing thread asleep, and with an
// alarm dialog open also a notification thread waiting for the operator and
// the cloud forward waiting for a reply that never comes, which it gets the
// rest of its 2 s for before the report is stored for the resend.
TEST_P(StopSignal, EndsTheRunningStationCleanly)
{
    const StopCase& c = GetParam();
    StationOnLine station;
    ASSERT_TRUE(station.ready());
    StationDir& dir = station.dir;
    PtyFixture& pty = station.pty;
    if (c.alarmDialogOpen)
        seedAlarmInstrument(dir);

    QProcess p;
    dir.start(p);
    ASSERT_TRUE(p.waitForStarted());
    // The first data-log line comes before the window is built, so an idle case
    // may signal before the event loop runs: the stop must still be kept.
    ASSERT_TRUE(dir.waitForFirstDataLine(p)) << p.readAllStandardError().toStdString();

    if (c.alarmDialogOpen) {
        ASSERT_TRUE(sendUntilAnswered(p, pty, kAlarmReport));
        ASSERT_TRUE(waitForAlarmDialog(dir)) << dir.logLines("error.log").join('\n').toStdString();
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), c.signo), 0);
    // A guard against a hang, not a performance limit.
    const bool ended = p.waitForFinished(30000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the station did not end on the signal";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const QString stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    for (const char* crash : {"QThread: Destroyed", "terminate called", "Sanitizer", "runtime error"})
        EXPECT_FALSE(stderrText.contains(QLatin1String(crash))) << stderrText.toStdString();

    const QStringList err = dir.logLines("error.log");
    const QString notice = QStringLiteral(" - station stopping on %1").arg(c.signo == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_FALSE(err.isEmpty());
    if (!c.alarmDialogOpen) {
        EXPECT_TRUE(err.last().endsWith(notice)) << err.join('\n').toStdString();
        EXPECT_EQ(err.size(), 1) << err.join('\n').toStdString();
        return;
    }
    // Besides the notice only the forward's time-out of the report (the line
    // and the datagram; before or after the notice, as the machine's load
    // has it; counted as a repeat when the report went out more than once
    // before the station answered), and the report is kept for the resend.
    const QString forwarded = QString::fromLatin1(kAlarmReport.left(5).toHex()) + "3035ff" +
                              QString::fromLatin1(kAlarmReport.mid(8).toHex());
    static const QRegularExpression timedOut(QStringLiteral("\\] - timed out( \\(repeated \\d+ times\\))?$"));
    int notices = 0;
    for (const QString& line : err) {
        notices += line.endsWith(notice) ? 1 : 0;
        EXPECT_TRUE(line.endsWith(notice) || timedOut.match(line).hasMatch() || line.contains(" - " + forwarded))
            << err.join('\n').toStdString();
    }
    EXPECT_EQ(notices, 1) << err.join('\n').toStdString();
    const QString stored =
        TestDatabase::open(dir.path() + "/bin/data.db").scalar("SELECT content FROM rowdata_send").toString();
    EXPECT_TRUE(stored.startsWith(forwarded)) << stored.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignal,
                         ::testing::Values(StopCase{"TermWhileIdle", SIGTERM, false},
                                           StopCase{"InterruptWhileIdle", SIGINT, false},
                                           StopCase{"TermWithAlarmDialogOpen", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line is read from before the window is built: an alarm reported then
// still opens its dialog once the window is up (it was dropped for want of a
// window, and nothing opened it later).
TEST(AlarmAtStart, ReportBeforeTheWindowIsUpOpensItsDialog)
{
    StationOnLine station;
    ASSERT_TRUE(station.ready());
    StationDir& dir = station.dir;
    PtyFixture& pty = station.pty;
    seedAlarmInstrument(dir);

    QProcess p;
    dir.start(p);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(sendUntilAnswered(p, pty, kAlarmReport));
    EXPECT_TRUE(waitForAlarmDialog(dir)) << dir.logLines("error.log").join('\n').toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
}

} // namespace

namespace {

// kAlarmReport of another instrument under another message id.
QByteArray reportOf(quint32 instrument, quint16 id)
{
    QByteArray f = kAlarmReport;
    f[2] = static_cast<char>(id >> 8);
    f[3] = static_cast<char>(id & 0xFF);
    for (int i = 0; i < 4; ++i)
        f[8 + i] = static_cast<char>((instrument >> (24 - 8 * i)) & 0xFF);
    return f;
}

} // namespace

// Reports acknowledged while a backup tool holds the database are still in
// the queue when SIGTERM comes: the station stores them before it ends.
TEST(StopSignalDrain, TermStoresTheReportsStillQueued)
{
    StationOnLine station;
    ASSERT_TRUE(station.ready());
    StationDir& dir = station.dir;
    PtyFixture& pty = station.pty;
    const QString dbPath = dir.path() + "/bin/data.db";

    QProcess p;
    dir.start(p);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(dir.waitForFirstDataLine(p)) << p.readAllStandardError().toStdString();
    // The line in use first (another instrument's report), and its answers taken.
    ASSERT_TRUE(sendUntilAnswered(p, pty, reportOf(4000, 0x5000)));
    pty.readFor(500);

    HeldWriteLock backup(dbPath);
    ASSERT_TRUE(backup.ok());
    const quint32 instruments[] = {4001, 4002, 4003};
    quint16 id = 0x5100;
    for (quint32 n : instruments) {
        const QByteArray report = reportOf(n, ++id);
        ASSERT_TRUE(pty.write(report));
        const QByteArray answer = pty.waitForBytes(9, 15000);
        EXPECT_EQ(answer.toHex().toStdString(),
                  ("6044" + report.mid(2, 2).toHex() + "ff" + report.mid(8, 4).toHex()).toStdString());
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    // The station must wait for the lock rather than end without the reports.
    const bool endedUnderTheLock = p.waitForFinished(1000);
    backup.release();
    const bool ended = endedUnderTheLock || p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the station did not end on the signal";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    TestDatabase db = TestDatabase::open(dbPath);
    for (quint32 n : instruments)
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM his_data WHERE product_id = ?"),
                            {QStringLiteral("20%1").arg(n)})
                      .toInt(),
                  1)
            << n << "\n"
            << dir.logLines("error.log").join('\n').toStdString();
}
