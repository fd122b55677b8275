// varnel-export as a support engineer runs it: a process beside the
// station's database, one line on stderr and no file when it fails.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include "base/export/ExportFixture.h"
#include "export/HistoryExport.h"
#include "export/InventoryExport.h"
#include "inventory/InventoryLedger.h"
#include "support/InventorySeries.h"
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
    for (const char* part :
         {"varnel-export alarms [--search TEXT] [--from TIME --to TIME] [--format xls|xlsx] [--out FILE] "
          "[--dir PROGRAM_DIR]",
          "varnel-export history PRODUCT_ID [--from TIME --to TIME] [--format xls|xlsx] [--out FILE] "
          "[--dir PROGRAM_DIR]",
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
         [&](const QString& p) {
             return HistoryExport::exportAlarms({"", from, to}, p);
         }},
        {{"alarms", "--search=1号", "--from", from, "--to", to},
         [&](const QString& p) {
             return HistoryExport::exportAlarms({"1号", from, to}, p);
         }},
        {{"history", "2099", "--from", from, "--to", to},
         [&](const QString& p) {
             return HistoryExport::exportDeviceHistory({"2099", from, to}, p);
         }},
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

// The inventory workbook of a tank worked out by hand and one without tank
// data, read back with openpyxl: numbers as numbers with one decimal, blanks
// where there is nothing, dates as texts; the same whether the station's
// daily figures are there yet or not.
TEST_F(ExportCliTest, InventoryWorkbookAsASpreadsheetReadsIt)
{
    ASSERT_TRUE(db.exec(
        "INSERT INTO realtime_data (product_id, device_name, media, vessel_type, vessel_diameter, nominal_volume, "
        "liquid_alarm, quality, maxneedkg, percent_status) VALUES "
        "('2010001', '一号罐', 0, 0, 1900, 2000, '10,90', 600, 210, 0), "
        "('2010002', NULL, NULL, 0, NULL, NULL, NULL, -32768, -1, 116)"));
    // 2010001: 100 kg on day 0; a refill of 1,000 kg and 150 kg used on
    // day 1; a level fault, then 150 kg on day 2; 100 kg on day 3.
    QStringList rows;
    // clang-format off
    for (const auto& [day, hhmm, weight] : std::vector<std::tuple<int, const char*, double>>{
             {0, "08:00", 1000}, {0, "20:00", 900}, {1, "08:00", 850}, {1, "12:00", 800}, {1, "13:00", 1500},
             {1, "13:10", 1800}, {1, "18:00", 1750}, {2, "08:00", -32768}, {2, "12:00", 1700}, {2, "20:00", 1600},
             {3, "10:00", 1500}}) {
        // clang-format on
        rows << QStringLiteral("('2010001', %1, %2)").arg(weight).arg(localSeconds(day, hhmm));
        rows << QStringLiteral("('2010002', -32768, %1)").arg(localSeconds(day, hhmm));
    }
    ASSERT_TRUE(db.exec("INSERT INTO his_data (product_id, quality, time) VALUES " + rows.join(",")));
    const QStringList range{"--from", kInventoryDay0.toString("yyyy-MM-dd"), "--to",
                            kInventoryDay0.addDays(3).toString("yyyy-MM-dd")};
    const auto n = [](const char* number) { return QStringLiteral("n:%1|0.0").arg(QLatin1String(number)); };
    const auto count = [](const char* number) { return QStringLiteral("n:%1|General").arg(QLatin1String(number)); };
    const auto date = [](int day) { return "s:" + kInventoryDay0.addDays(day).toString("yyyy-MM-dd"); };

    for (const char* when : {"from the history", "from the daily figures"}) {
        SCOPED_TRACE(when);
        if (QLatin1String(when) == QLatin1String("from the daily figures")) {
            ASSERT_TRUE(inventory::InventoryLedger(db.path(), nullptr).runCycle());
        }
        const QString file = out.filePath(QStringLiteral("inventory-%1.xlsx").arg(QLatin1String(when).size()));
        const QDateTime before = QDateTime::currentDateTime();
        const ProcessResult r = run(QStringList{"inventory"} + range + QStringList{"--out", file, "--dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, file + "\n");
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

        const TypedWorkbook book = readTyped(file);
        ASSERT_TRUE(book.ok) << book.error.toStdString();
        ASSERT_EQ(book.sheets.size(), 2);
        const TypedSheet& summary = book.sheets[0];
        EXPECT_EQ(summary.name, "汇总");
        ASSERT_EQ(summary.rows.size(), 3);
        QStringList header;
        for (const QString& title : InventoryExport::summaryHeader())
            header << "s:" + title;
        EXPECT_EQ(summary.rows[0], header);
        // 600 kg now, 510 kg above its low level at 125 kg a day: 4.08 days from the run.
        const auto lowLevel = [](const QDateTime& t) {
            return "s:" + t.addSecs(qint64(4.08 * 86400)).date().toString("yyyy-MM-dd");
        };
        const QString low = summary.rows[1].value(10);
        EXPECT_TRUE(low == lowLevel(before) || low == lowLevel(QDateTime::currentDateTime())) << low.toStdString();
        EXPECT_EQ(summary.rows[1], (QStringList{"s:一号罐", "s:2010001", "s:LNG", n("600"), n("210"), n("500"),
                                                n("1000"), count("1"), n("125"), n("4.8"), low, count("0")}));
        EXPECT_EQ(summary.rows[2], (QStringList{"", "s:2010002", "", "", "", "", "", "", "", "", "", ""}));
        EXPECT_EQ(summary.frozenRows, 1);
        EXPECT_EQ(summary.headerBold, QVector<bool>(12, true));
        for (double w : summary.widths)
            EXPECT_GT(w, 4);

        const TypedSheet& days = book.sheets[1];
        EXPECT_EQ(days.name, "每日明细");
        QStringList dayHeader;
        for (const QString& title : InventoryExport::dayHeader())
            dayHeader << "s:" + title;
        ASSERT_EQ(days.rows.size(), 5);
        EXPECT_EQ(days.rows[0], dayHeader);
        const QStringList tank{"s:一号罐", "s:2010001"};
        EXPECT_EQ(days.rows[1], (tank + QStringList{date(0), n("1000"), n("900"), count("0"), n("0"), n("100"), ""}));
        EXPECT_EQ(days.rows[2],
                  (tank + QStringList{date(1), n("850"), n("1750"), count("1"), n("1000"), n("150"), ""}));
        EXPECT_EQ(days.rows[3], (tank + QStringList{date(2), n("1700"), n("1600"), count("0"), n("0"), n("150"), ""}));
        EXPECT_EQ(days.rows[4], (tank + QStringList{date(3), n("1500"), n("1500"), count("0"), n("0"), n("100"), ""}));
        EXPECT_EQ(days.frozenRows, 1);
    }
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
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.xls$").match(QFileInfo(path).fileName()).hasMatch())
        << path.toStdString();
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
        {{"inventory", "--from", "2024-01-01", "--out", file}, 2, "--from and --to go together"},
        {{"inventory", "--from", "2024-01-01", "--to", t, "--out", file}, 2, "is not a date of the form"},
        {{"inventory", "--from", "2024-02-30", "--to", "2024-03-01"}, 2, "'2024-02-30' is not a date"},
        {{"inventory", "--from", "2024-03-02", "--to", "2024-03-01"}, 2, "--from 2024-03-02 is after --to"},
        {{"inventory", "--format", "xls"}, 2, "--format is not for inventory"},
        {{"inventory", "--search", "x"}, 2, "--search is for alarms only"},
        {{"inventory", "--out", file}, 2, "does not end in .xlsx"},
        {{"inventory", "extra"}, 2, "unexpected argument extra"},
        {{"inventory", "--out", out.filePath("gone/x.xlsx"), "--dir", dir.path()}, 1, "cannot write"},
        {{"inventory", "--out", out.filePath("x.xlsx"), "--dir", empty.path()}, 1, "does not exist"},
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
    const QByteArray committed = QStringLiteral(
                                     "INSERT INTO his_data (product_id, percent, percent_status, time) "
                                     "VALUES ('2099', 10.0, 1, %1)")
                                     .arg(now() - 20)
                                     .toUtf8();
    exec(committed.constData());
    exec("BEGIN IMMEDIATE");
    const QByteArray pending = QStringLiteral(
                                   "INSERT INTO his_data (product_id, percent, percent_status, time) "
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

// The rules a script relies on, in the order a script meets them: names that
// never overwrite an earlier export, ranges that are checked, endings that
// match the format, and failures that leave nothing behind.
TEST_F(ExportCliTest, RulesAScriptCanRelyOn)
{
    instrument("2099", QVariant());
    db.addAlarmRows("2099", 3, now() - 60);
    instrument("2077", QString(40000, QChar(0x7F50))); // a name longer than a cell
    db.addAlarmRows("2077", 1, now() - 60);
    instrument("2066", "大站");
    db.addAlarmRows("2066", 65536, now() - 120);
    const QString desktop = home.filePath("Desktop");
    const QString ts = "\\d{14}";
    const QString from = localTime(now() - 3600), to = localTime(now());
    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        QString written; // pattern of the path printed; empty: nothing written
        QString says;    // part of stderr; empty: nothing on stderr
    } cases[] = {
        {"default name", {"history", "2099"}, 0, desktop + "/" + ts + "\\.xls", ""},
        {"the same name again gets -1", {"history", "2099"}, 0, desktop + "/" + ts + "(-1)?\\.xls", ""},
        {"both times empty: the last 30 days",
         {"history", "2099", "--from", "", "--to", "", "--out", out.filePath("e.xls")},
         0,
         out.filePath("e\\.xls"),
         ""},
        {"--format xlsx", {"history", "2099", "--format", "xlsx"}, 0, desktop + "/" + ts + "(-\\d)?\\.xlsx", ""},
        // clang-format off
        {"--out ending in .xlsx", {"alarms", "--search", "2099", "--out", out.filePath("a.xlsx")}, 0,
         out.filePath("a\\.xlsx"), ""},
        {"more than an .xls sheet: .xlsx", {"alarms", "--search", "大站"}, 0, desktop + "/" + ts + "(-\\d)?\\.xlsx", ""},
        {"a long name is cut with a warning", {"history", "2077", "--out", out.filePath("long.xls")}, 0,
         out.filePath("long\\.xls"), "warning: 1 cell text(s) longer than 32767 characters cut"},
        {"--from after --to", {"alarms", "--from", to, "--to", from}, 2, "", "is after --to"},
        {"one time empty", {"alarms", "--from", "", "--to", to}, 2, "", "both times, or both empty"},
        {"--out with another ending", {"alarms", "--out", out.filePath("x.csv")}, 2, "", "does not end in .xls or .xlsx"},
        {"--out against --format", {"alarms", "--format", "xls", "--out", out.filePath("x.xlsx")}, 2, "",
         // clang-format on
         "does not end in .xls"},
        {"unknown format", {"alarms", "--format", "csv"}, 2, "", "--format is xls or xlsx"},
        {"--format xls for more than a sheet holds", {"alarms", "--format", "xls"}, 1, "", "more than 65535 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = QDir(desktop).entryList(QDir::Files);
        const ProcessResult r = run(c.args + QStringList{"--dir", dir.path()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.says.isEmpty()) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        }
        if (c.written.isEmpty()) {
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(QDir(desktop).entryList(QDir::Files), before);
            continue;
        }
        const QString path = r.out.trimmed();
        EXPECT_TRUE(QRegularExpression("^" + c.written + "$").match(path).hasMatch()) << path.toStdString();
        EXPECT_FALSE(before.contains(QFileInfo(path).fileName())) << "an earlier export kept its file";
        const SheetReadBack back = path.endsWith(".xlsx") ? readWithOpenpyxl(path).first() : readWithFreexl(path);
        EXPECT_TRUE(back.opened) << back.error.toStdString();
    }
    // Nothing half written anywhere.
    for (const QString& folder : {desktop, out.path()}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name.endsWith(".xls") || name.endsWith(".xlsx")) << name.toStdString();
    }
}

// Twenty runs in a loop within a second or two keep twenty files.
TEST_F(ExportCliTest, RunsInALoopKeepEveryFile)
{
    for (int i = 0; i < 20; ++i) {
        const QString pid = QStringLiteral("20%1").arg(100 + i);
        instrument(pid, QVariant());
        db.addAlarmRows(pid, 2, now() - 60);
    }
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        const ProcessResult r = run({"history", QStringLiteral("20%1").arg(100 + i), "--dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        written << r.out.trimmed();
    }
    EXPECT_EQ(QDir(home.filePath("Desktop")).entryList(QDir::Files).size(), 20);
    for (int i = 0; i < 20; ++i) {
        const SheetReadBack back = readWithFreexl(written[i]);
        ASSERT_TRUE(back.opened) << written[i].toStdString();
        EXPECT_EQ(back.rows.value(1).value(1), QStringLiteral("20%1").arg(100 + i));
    }
}

// A failed export to the default place leaves no desktop folder behind.
TEST_F(ExportCliTest, AFailureLeavesNoFolderItMade)
{
    const ProcessResult r = run({"history", "2077", "--dir", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no instrument 2077")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Desktop")));
}

// Killed at any moment, an export leaves the whole file or none.
TEST_F(ExportCliTest, KilledMidwayLeavesNothingHalfWritten)
{
    instrument("2099", "罐");
    db.addAlarmRows("2099", 200000, now() - 10);
    for (const int delayMs : {20, 100, 300, 700, 1500}) {
        SCOPED_TRACE(delayMs);
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kExporter, {"history", "2099", "--out", out.filePath("big.xlsx"), "--dir", dir.path()});
        ASSERT_TRUE(p.waitForStarted(30000));
        QThread::msleep(static_cast<unsigned long>(delayMs));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL); // this process only, by its id
        p.waitForFinished(30000);
        const QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (left.isEmpty())
            continue;
        ASSERT_EQ(left, QStringList{"big.xlsx"}) << "a temporary file was left";
        const WorkbookReadBack back = readWithOpenpyxl(out.filePath("big.xlsx"));
        ASSERT_TRUE(back.opened) << back.error.toStdString();
        EXPECT_EQ(back.sheets.value(0).size(), 200001) << "the whole file";
    }
}

// A disk that fills up midway (a small tmpfs): a failure like any other, one
// line and nothing left on the disk, in either format.
TEST_F(ExportCliTest, AFullDiskLeavesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const QByteArray small = QFile::encodeName(out.filePath("small"));
    QDir().mkpath(out.filePath("small"));
    if (::mount("tmpfs", small.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    instrument("2099", "罐");
    db.addAlarmRows("2099", 20000, now() - 10); // about 2.5 MB as .xls, 1 MB as .xlsx
    for (const char* file : {"full.xls", "full.xlsx"}) {
        SCOPED_TRACE(file);
        const ProcessResult r = run({"history", "2099", "--out", out.filePath("small/") + file, "--dir", dir.path()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
        EXPECT_TRUE(
            QDir(out.filePath("small")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    }
    ::umount(small.constData());
}

// A stopped station's database read by another account, or on a read-only
// mount: no -shm file can be made, and none is needed (until this version
// the export failed with "attempt to write a readonly database").
TEST_F(ExportCliTest, ReadsADatabaseItCannotWriteBeside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another account and to mount";
    instrument("2099", "罐");
    db.addAlarmRows("2099", 3, now() - 60);
    ASSERT_FALSE(QFileInfo::exists(db.path() + "-shm"));
    QFile::setPermissions(out.path(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777));
    for (QString d = dir.path(); d != "/"; d = QFileInfo(d).absolutePath()) {
        if (d == dir.path() || QFileInfo(d).permission(QFileDevice::ExeOther) == false)
            QFile::setPermissions(d, QFileInfo(d).permissions() | QFileDevice::ExeOther | QFileDevice::ReadOther);
    }
    QFile::setPermissions(dir.path() + "/bin", QFileDevice::Permissions(0x7755));
    QFile::setPermissions(db.path(), QFileDevice::Permissions(0x6644));

    struct Case {
        const char* what;
        QString program;
        QStringList prefix; // run under
        QString programDir;
    } cases[] = {
        {"another account",
         "/usr/bin/setpriv",
         {"--reuid=65534", "--regid=65534", "--clear-groups", "--", kExporter},
         dir.path()},
        {"a read-only mount", kExporter, {}, home.filePath("ro")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool mounted = false;
        if (c.programDir != dir.path()) {
            QDir().mkpath(c.programDir);
            if (::mount(QFile::encodeName(dir.path()).constData(), QFile::encodeName(c.programDir).constData(), nullptr,
                        MS_BIND, nullptr) != 0) {
                std::cout << "skipped " << c.what << ": cannot bind-mount here\n";
                continue;
            }
            mounted = true;
            if (::mount(nullptr, QFile::encodeName(c.programDir).constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                        nullptr) != 0) {
                ::umount(QFile::encodeName(c.programDir).constData());
                std::cout << "skipped " << c.what << ": cannot make the mount read-only\n";
                continue;
            }
        } else if (!QFileInfo::exists(c.program)) {
            std::cout << "skipped " << c.what << ": no " << c.program.toStdString() << "\n";
            continue;
        }
        QProcess p;
        p.setProcessEnvironment(env);
        const QString file = out.filePath(QStringLiteral("ro-%1.xls").arg(mounted ? "mount" : "account"));
        p.start(c.program, c.prefix + QStringList{"history", "2099", "--out", file, "--dir", c.programDir});
        const bool finished = p.waitForStarted(30000) && p.waitForFinished(60000);
        if (!finished)
            p.kill(); // this process only
        if (mounted)
            ::umount(QFile::encodeName(c.programDir).constData());
        ASSERT_TRUE(finished);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const SheetReadBack back = readWithFreexl(file);
        ASSERT_TRUE(back.opened) << back.error.toStdString();
        EXPECT_EQ(back.rows.size(), 4);
        EXPECT_FALSE(QFileInfo::exists(db.path() + "-shm"));
    }
}

} // namespace
} // namespace varnel::test
