// varnel-export as a support engineer runs it: a process beside the
// station's database, one line on stderr and no file when it fails.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <sqlite3.h>

#include "base/export/ExportFixture.h"
#include "export/HistoryExport.h"
#include "support/XlsReadBack.h"
#include "support/TimeText.h"

namespace varnel::test {
namespace {

const QString kExporter = QStringLiteral(VARNEL_STAGE_DIR "/varnel-export");

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class ExportCliTest : public ExportFixture {
protected:
    ExportCliTest()
    {
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    }

    ProcessResult run(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kExporter, args);
        ProcessResult r;
        if (!p.waitForStarted(30000)) {
            ADD_FAILURE() << "cannot start " << kExporter.toStdString();
            return r;
        }
        if (!p.waitForFinished(120000)) {
            ADD_FAILURE() << "the exporter did not finish";
            p.kill(); // this process only, by its id
            p.waitForFinished(10000);
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static qlonglong now() { return QDateTime::currentSecsSinceEpoch(); }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir home;
};

TEST_F(ExportCliTest, HelpDocumentsTheCommandLine)
{
    const ProcessResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    for (const char* part : {"varnel-export alarms [--search TEXT] [--from TIME --to TIME] [--out FILE] [--dir PROGRAM_DIR]",
                             "varnel-export history PRODUCT_ID [--from TIME --to TIME] [--out FILE] [--dir PROGRAM_DIR]",
                             "yyyy-MM-dd HH:mm:ss", "read-only"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(part))) << part;
}

TEST_F(ExportCliTest, WritesTheSameWorkbookAsTheStation)
{
    instrument("2012345678", "1号罐");
    instrument("2099", QVariant());
    db.addAlarmRows("2012345678", 20, kNow - 100);
    db.addAlarmRows("2099", 5, kNow - 50);
    const QString from = localTime(kNow - 3600), to = localTime(kNow);

    struct Case {
        QStringList args;
        std::function<ExportOutcome(const QString&)> station;
    } cases[] = {
        {{"alarms", "--search", "", "--from", from, "--to", to},
         [&](const QString& p) { return HistoryExport::exportAlarms({"", from, to}, p); }},
        {{"alarms", "--search=1号", "--from", from, "--to", to},
         [&](const QString& p) { return HistoryExport::exportAlarms({"1号", from, to}, p); }},
        {{"history", "2099", "--from", from, "--to", to},
         [&](const QString& p) { return HistoryExport::exportDeviceHistory({"2099", from, to}, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QString cliFile = out.filePath("cli.xls");
        const ProcessResult r = run(c.args + QStringList{"--out", cliFile, "--dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, cliFile + "\n");
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        const ExportOutcome station = c.station(out.filePath("station.xls"));
        ASSERT_TRUE(station.ok) << station.error.toStdString();
        EXPECT_EQ(bytes(cliFile), bytes(station.path));
        const SheetReadBack back = readWithFreexl(cliFile);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.rows.size(), station.records + 1);
    }
    // The alarm export of the second instrument, as read back.
    const SheetReadBack back = readWithFreexl(out.filePath("cli.xls"));
    ASSERT_EQ(back.rows.size(), 6);
    EXPECT_EQ(back.rows[1], (QStringList{"", "2099", "50.00", "-", "0.50", "20.0", "500.0 kg", localTime(kNow - 50)}));
}

TEST_F(ExportCliTest, WithoutOutTheFileGoesToTheDesktopUnderTheTimestampName)
{
    instrument("2099", QVariant());
    db.addAlarmRows("2099", 3, now() - 60); // inside the default 30 days
    QDir().mkpath(home.filePath(".config"));
    QFile dirs(home.filePath(".config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    dirs.close();

    const ProcessResult r = run({"history", "2099", "--dir", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString path = r.out.trimmed();
    EXPECT_EQ(QFileInfo(path).absolutePath(), home.filePath("桌面"));
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.xls$").match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    const SheetReadBack back = readWithFreexl(path);
    ASSERT_TRUE(back.opened) << back.error.toStdString();
    ASSERT_EQ(back.rows.size(), 4);
    EXPECT_EQ(back.rows[0].value(6), "介质质量 kg");
    EXPECT_EQ(back.rows[1].value(0), "") << "no name: a blank cell";
}

TEST_F(ExportCliTest, DirDefaultsToTheProgramsOwnFolder)
{
    // The staged program directory's database, read and left as it was.
    const QString staged = QStringLiteral(VARNEL_STAGE_DIR "/bin/data.db");
    const QByteArray before = bytes(staged);
    const ProcessResult r = run({"alarms", "--out", out.filePath("stage.xls")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const SheetReadBack back = readWithFreexl(out.filePath("stage.xls"));
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.rows.value(0).value(6), "介质质量");
    EXPECT_EQ(bytes(staged), before);
}

TEST_F(ExportCliTest, EachFailureIsOneLineAndNoFile)
{
    instrument("2099", QVariant());
    QTemporaryDir empty;
    QFile plain(out.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString file = out.filePath("x.xls");
    const QString t = localTime(kNow);
    struct Case {
        QStringList args;
        int exitCode;
        QString says;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"export", "--out", file}, 2, "unknown command export"},
        {{"alarms", "--bogus", "--out", file}, 2, "unknown option --bogus"},
        {{"alarms", "extra", "--out", file}, 2, "unexpected argument extra"},
        {{"alarms", "--out"}, 2, "--out needs a value"},
        {{"alarms", "--from", t, "--out", file}, 2, "--from and --to go together"},
        {{"alarms", "--from", "2024-01-01", "--to", t, "--out", file}, 2, "'2024-01-01' is not a time"},
        {{"alarms", "--search", "a", "--search", "b", "--out", file}, 2, "--search given twice"},
        {{"history", "--out", file}, 2, "needs the PRODUCT_ID"},
        {{"history", "2099", "--search", "x", "--out", file}, 2, "--search is for alarms only"},
        {{"history", "2077", "--out", file, "--dir", dir.path()}, 1, "no instrument 2077 in the database"},
        {{"alarms", "--out", file, "--dir", empty.path()}, 1, "does not exist"},
        {{"alarms", "--out", file, "--dir", empty.filePath("none")}, 1, "program directory"},
        {{"alarms", "--out", out.filePath("gone/x.xls"), "--dir", dir.path()}, 1, "cannot write"},
        {{"alarms", "--out", out.filePath("plain/x.xls"), "--dir", dir.path()}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("varnel-export: ")) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(outFolder(), QStringList{"plain"});
    }
}

TEST_F(ExportCliTest, RefusesMoreThan65535Records)
{
    instrument("2099", QVariant());
    db.addAlarmRows("2099", 65536, now() - 10);
    for (const QStringList& args : {QStringList{"alarms"}, QStringList{"history", "2099"}}) {
        const ProcessResult r = run(args + QStringList{"--out", out.filePath("big.xls"), "--dir", dir.path()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("more than 65535 records")) << r.err.toStdString();
        EXPECT_TRUE(outFolder().isEmpty());
    }
}

TEST_F(ExportCliTest, ADatabaseFailureCarriesTheDatabasesReason)
{
    ASSERT_TRUE(db.exec("DROP TABLE his_data"));
    const ProcessResult r = run({"alarms", "--out", out.filePath("x.xls"), "--dir", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-export: the alarm history query failed: no such table: his_data\n");
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_TRUE(outFolder().isEmpty());
    EXPECT_TRUE(logLines().isEmpty()) << "the station's error log is left alone";
}

// Beside a running station: another connection holds a write transaction,
// and committed rows still sit in the WAL, not yet in the database file.
TEST_F(ExportCliTest, ReadsBesideAWriterInWalMode)
{
    instrument("2099", QVariant());
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db.path()).constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(writer, sql, nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    };
    exec("PRAGMA wal_autocheckpoint = 0");
    char* mode = nullptr;
    sqlite3_exec(
        writer, "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
            *static_cast<char**>(out) = sqlite3_mprintf("%s", values[0]);
            return 0;
        },
        &mode, nullptr);
    EXPECT_STREQ(mode, "wal");
    sqlite3_free(mode);
    const QByteArray committed = QStringLiteral("INSERT INTO his_data (product_id, percent, percent_status, time) "
                                                "VALUES ('2099', 10.0, 1, %1)")
                                     .arg(now() - 20)
                                     .toUtf8();
    exec(committed.constData());
    exec("BEGIN IMMEDIATE");
    const QByteArray pending = QStringLiteral("INSERT INTO his_data (product_id, percent, percent_status, time) "
                                              "VALUES ('2099', 90.0, 1, %1)")
                                   .arg(now() - 10)
                                   .toUtf8();
    exec(pending.constData());

    const ProcessResult r = run({"history", "2099", "--out", out.filePath("wal.xls"), "--dir", dir.path()});
    exec("COMMIT"); // the exporter took no lock that keeps the writer from committing
    sqlite3_close(writer);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const SheetReadBack back = readWithFreexl(out.filePath("wal.xls"));
    ASSERT_TRUE(back.opened);
    ASSERT_EQ(back.rows.size(), 2) << "the committed row only";
    EXPECT_EQ(back.rows[1].value(2), "10.00");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data").toInt(), 2);
}

} // namespace
} // namespace varnel::test
