// Runs the staged station executable in a throwaway program directory and
// checks how start-up fails (one error-log line, a message, non-zero exit)
// and what a good start leaves in the settings file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "settings/Settings.h"

using varnel::Settings;

namespace {

const QString kStage = QStringLiteral(VARNEL_STAGE_DIR);

// A pseudo-terminal standing in for the concentrator's serial port.
class Pty {
public:
    Pty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_name = QString::fromLocal8Bit(name);
            struct termios t {};
            ::tcgetattr(m_slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
            ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    QString name() const { return m_name; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_name;
};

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
            if (c.first.startsWith('['))  // drop a whole section header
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
        QFile f(m_dir.path() + "/log/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList l = QString::fromLocal8Bit(f.readAll()).split('\n');
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

    void start(QProcess& p) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_dir.path() + "/varnel-station", QStringList());
    }

private:
    QTemporaryDir m_dir;
};

struct FailCase {
    const char* name;
    bool usePty;
    QList<QPair<QString, QString>> changes;
    bool removeConfig;
    bool removeStyleSheet;
    const char* fragment;  // expected in the error-log line and on stderr
};

class StartupFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(StartupFailure, OneErrorLineAndNonZeroExit)
{
    const FailCase& c = GetParam();
    StationDir dir;
    ASSERT_TRUE(dir.ready());
    Pty pty;
    dir.writeConfig(c.usePty ? pty.name() : QString("/nonexistent/ttyVARNEL9"), c.changes);
    if (c.removeConfig)
        QFile::remove(dir.path() + "/conf/config.ini");
    if (c.removeStyleSheet)
        QFile::remove(dir.path() + "/static/qss/monitor.qss");

    QProcess p;
    dir.start(p);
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
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(c.fragment));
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
        FailCase{"MissingTemperatureModel", true, {{"temperature_model", QString()}}, false, false,
                 "temperature_model"},
        FailCase{"MissingStyleSheet", true, {}, false, true, "monitor.qss"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupSuccess, RewritesSettingsAndWritesFirstDataLine)
{
    StationDir dir;
    ASSERT_TRUE(dir.ready());
    Pty pty;
    dir.writeConfig(pty.name(), {{"alarm_alert_number", "\"2012,2013\""}, {"start_time", "5"}});
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    QProcess p;
    dir.start(p);
    ASSERT_TRUE(p.waitForStarted());
    // The data log's first line is written after the settings write-back.
    for (int i = 0; i < 600 && dir.logLines("data.log").isEmpty() && p.state() == QProcess::Running; ++i)
        p.waitForFinished(100);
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
}

} // namespace
