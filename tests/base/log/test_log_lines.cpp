// The line forms of the two logs, their behaviour under several writers, the
// credentials they never keep and the modes of their files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "common/Clock.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "support/TempProgramDir.h"

using namespace varnel;

namespace {

class LogLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_at = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 67)).toMSecsSinceEpoch();
        m_clock.setMs(m_at);
    }
    QStringList read(const QString& name) const { return test::readTextLines(path(name)); }
    QString path(const QString& name) const { return m_dir.path() + "/log/" + name; }
    QTemporaryDir m_dir;
    ManualClock m_clock;
    qint64 m_at = 0;
};

TEST_F(LogLines, ErrorLogForms)
{
    ErrorLog log(path("error.log"), &m_clock);
    log.errorLog("/src/base/x.cpp", 42, "boom");
    log.infoLog(QStringLiteral("收到 frame refused"));
    log.threeLine("no such table", "/src/base/storage/DBUtil.cpp", 7);
    VARNEL_ERRLOG(&log, "via macro");
    VARNEL_ERRLOG(static_cast<ErrorLog*>(nullptr), "goes nowhere");

    const QStringList l = read("error.log");
    const QStringList expected = {
        "2024-01-02 03:04:05 - /src/base/x.cpp [line:42] - boom",
        QStringLiteral("2024-01-02 03:04:05 - 收到 frame refused"),
        "2024-01-02 03:04:05 - no such table",
        "2024-01-02 03:04:05 - /src/base/storage/DBUtil.cpp",
        "2024-01-02 03:04:05 - 7",
    };
    ASSERT_EQ(l.size(), 6);
    EXPECT_EQ(l.mid(0, 5), expected);
    const QRegularExpression macroLine("^2024-01-02 03:04:05 - .*test_log_lines\\.cpp \\[line:\\d+\\] - via macro$");
    EXPECT_TRUE(macroLine.match(l[5]).hasMatch()) << l[5].toStdString();
}

TEST_F(LogLines, DataLogLineHasMilliseconds)
{
    DataLog log(path("data.log"), "D", 1, &m_clock);
    log.write("first start and the version is 2.1.0");
    m_clock.advanceMs(1);
    log.write("out:5a0a");
    EXPECT_EQ(read("data.log"), (QStringList{"2024-01-02 03:04:05,067 ==== first start and the version is 2.1.0",
                                             "2024-01-02 03:04:05,068 ==== out:5a0a"}));
}

TEST_F(LogLines, ProcessWideInstance)
{
    auto log = std::make_unique<ErrorLog>(path("error.log"), &m_clock);
    ErrorLog::setInstance(log.get());
    VARNEL_DBLOG("db failure");
    EXPECT_EQ(read("error.log").size(), 3);
    log.reset();
    EXPECT_EQ(ErrorLog::instance(), nullptr) << "a destroyed log must not stay reachable";
    VARNEL_DBLOG("after close");
}

TEST_F(LogLines, ConcurrentWritersKeepWholeLinesInOrder)
{
    ErrorLog log(path("error.log"), &m_clock);
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::vector<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 10 == 0)
                    log.threeLine(QString("w%1 db %2").arg(t).arg(i), "f.cpp", t);
                else
                    log.infoLog(QString("w%1 n%2 %3").arg(t).arg(i).arg(QString(40, QChar('x'))));
            }
        }));
        threads.back()->start();
    }
    for (QThread* th : threads) {
        th->wait();
        delete th;
    }
    const QStringList l = read("error.log");
    const QRegularExpression plain("^2024-01-02 03:04:05 - w(\\d) n(\\d+) x{40}$");
    const QRegularExpression db("^2024-01-02 03:04:05 - w(\\d) db (\\d+)$");
    std::vector<int> next(kThreads, 0);
    for (int i = 0; i < l.size(); ++i) {
        const auto p = plain.match(l[i]);
        const auto d = db.match(l[i]);
        ASSERT_TRUE(p.hasMatch() || d.hasMatch()) << "torn line: " << l[i].toStdString();
        const auto& m = p.hasMatch() ? p : d;
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]) << "writer " << t << " out of order";
        next[t] = m.captured(2).toInt() + 1;
        if (d.hasMatch()) {
            ASSERT_LT(i + 2, l.size());
            EXPECT_EQ(l[i + 1], "2024-01-02 03:04:05 - f.cpp");
            EXPECT_EQ(l[i + 2], "2024-01-02 03:04:05 - " + QString::number(t));
            i += 2;
        }
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

// A cloud address with its account in it (URL cloud_base_url, a libcurl
// message) reaches neither log with the password.
TEST_F(LogLines, UrlCredentialsReachNeitherLog)
{
    ErrorLog err(path("error.log"), &m_clock);
    DataLog data(path("data.log"), "D", 1, &m_clock);
    err.errorLog("/src/base/cloud/HttpsClient.cpp", 9, "https://op:s3cret@cloud.example/getinfobyid: timed out");
    err.threeLine("URL cloud_base_url \"https://op:s3cret@cloud.example\"", "f.cpp", 1);
    data.write("in:https://op:s3cret@cloud.example");
    const QString all = (read("error.log") + read("data.log")).join('\n');
    EXPECT_FALSE(all.contains("s3cret")) << all.toStdString();
    EXPECT_EQ(all.count("https://***@cloud.example"), 3) << all.toStdString();
}

// Mode bits of a path.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

// The folder and files the logs make, and the files they rotate to, get the
// same modes whatever umask the station was started with; a file an older
// version left world-writable loses that.
class LogModes : public LogLines, public ::testing::WithParamInterface<mode_t> {};

TEST_P(LogModes, AreFixedWhateverTheUmask)
{
    const UmaskGuard mask(GetParam());
    const QString older = m_dir.path() + "/log/data.log";
    {
        ErrorLog err(path("error.log"), &m_clock);
        err.infoLog("first");
        EXPECT_EQ(modeOf(m_dir.path() + "/log"), 0750u);
        EXPECT_EQ(modeOf(path("error.log")), 0640u);
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const QByteArray name = QFile::encodeName(older);
        ASSERT_EQ(::chmod(name.constData(), 0666), 0);
        struct timeval tv[2] = {{time_t(m_at / 1000), 0}, {time_t(m_at / 1000), 0}};
        ASSERT_EQ(::utimes(name.constData(), tv), 0); // its last line on the test's clock
    }
    DataLog data(older, "H", 1, &m_clock);
    EXPECT_EQ(modeOf(older), 0640u);
    m_clock.advanceMs(3600 * 1000);
    data.write("after the rotation");
    EXPECT_EQ(modeOf(older), 0640u);
    const QString rotated = older + "." + QDateTime::fromMSecsSinceEpoch(m_at).toString("yyyyMMdd");
    EXPECT_EQ(modeOf(rotated), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Umask, LogModes, ::testing::Values(mode_t(0), mode_t(022), mode_t(077)),
                         [](const auto& info) { return "umask" + std::to_string(info.param); });

} // namespace
