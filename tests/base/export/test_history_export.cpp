// The two spreadsheet exports, each file read back cell by cell (.xls with
// libfreexl or xlrd, .xlsx with openpyxl).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

#include "HistoryExportTest.h"

namespace varnel::test {
namespace {

// The alarm instruments of most tests: a named one, one without a name, one
// with an empty name, and the history of one deleted from the tank list.
class AlarmExportTest : public HistoryExportTest {
protected:
    void SetUp() override
    {
        instrument("2012345678", "1号罐");
        instrument("2099", QVariant());
        instrument("2088", "");
        Reading level;
        level.percent = 55.123;
        level.percentStatus = 1;
        level.liquidHeight = 123;
        level.temperature = -150.26;
        level.quality = 1234.5;
        history("2012345678", kNow - 10, level);
        Reading pressure;
        pressure.percent = -32768;
        pressure.liquidHeight = QVariant();
        pressure.pressure = 1.6;
        pressure.pressureStatus = 2;
        history("2099", kNow - 20, pressure);
        Reading fault; // level sensor fault: level, height and weight blanked
        fault.percentStatus = 21;
        history("2088", kNow - 30, fault);
        Reading temperature;
        temperature.temperatureStatus = 132;
        history("2055", kNow - 40, temperature);
        history("2012345678", kNow - 50);                // no alarm
        history("2012345678", kNow - 40 * 86400, level); // before the last 30 days
    }
};

TEST_F(AlarmExportTest, EveryAlarmRecordReadsLikeTheTable)
{
    const ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, target());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.path, target());
    EXPECT_EQ(r.fileName, "20240105093012.xls");
    EXPECT_EQ(r.records, 4);
    const QVector<QStringList> expected{
        kAlarmHeader,
        {"1号罐", "2012345678", "55.12", "123", "0.50", "-150.3", "1.2 t", localTime(kNow - 10)},
        {"-", "2099", "-", "-", "1.60", "20.0", "500.0 kg", localTime(kNow - 20)},
        {"-", "2088", "-", "-", "0.50", "20.0", "-", localTime(kNow - 30)},
        {"-", "2055", "50.00", "120", "0.50", "-", "500.0 kg", localTime(kNow - 40)},
    };
    EXPECT_EQ(readBack(r.path), expected);
    EXPECT_EQ(outFolder(), QStringList{"20240105093012.xls"});
}

TEST_F(AlarmExportTest, SearchAndRangeSelectTheRecords)
{
    struct Case {
        const char* what;
        AlarmExportQuery query;
        QStringList ids; // column 1 of the records, in order
    } cases[] = {
        {"name", {"1号", "", ""}, {"2012345678"}},
        {"product id part", {"09", "", ""}, {"2099"}},
        {"a deleted instrument never matches a search", {"2055", "", ""}, {}},
        {"explicit range reaching back 41 days",
         {"", localTime(kNow - 41 * 86400), localTime(kNow - 25)},
         {"2088", "2055", "2012345678"}},
        {"start after end", {"", localTime(kNow), localTime(kNow - 100)}, {}},
        {"one end only: the last 30 days",
         {"", localTime(kNow - 41 * 86400), ""},
         {"2012345678", "2099", "2088", "2055"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportOutcome r = HistoryExport::exportAlarms(c.query, target());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const QVector<QStringList> rows = readBack(r.path);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), kAlarmHeader) << "the header row even without records";
        QStringList ids;
        for (int i = 1; i < rows.size(); ++i)
            ids << rows[i].value(1);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r.records, c.ids.size());
    }
}

TEST_F(HistoryExportTest, DeviceHistoryOfOneInstrument)
{
    instrument("2099", QVariant());
    instrument("2012345678", "1号罐");
    Reading alarm;
    alarm.pressure = 1.6;
    alarm.pressureStatus = 2;
    history("2099", kNow - 100);
    history("2099", kNow - 50, alarm);
    history("2099", kNow - 31 * 86400); // outside the default range
    history("2012345678", kNow - 60);   // another instrument

    struct Case {
        const char* what;
        DeviceExportQuery query;
        QVector<QStringList> records;
    } cases[] = {
        {"no name: a blank first cell on every row; default range",
         {"2099", "", ""},
         {{"", "2099", "50.00", "120", "1.60", "20.0", "500.0 kg", localTime(kNow - 50)},
          {"", "2099", "50.00", "120", "0.50", "20.0", "500.0 kg", localTime(kNow - 100)}}},
        {"explicit range",
         {"2099", localTime(kNow - 32 * 86400), localTime(kNow - 60)},
         {{"", "2099", "50.00", "120", "0.50", "20.0", "500.0 kg", localTime(kNow - 100)},
          {"", "2099", "50.00", "120", "0.50", "20.0", "500.0 kg", localTime(kNow - 31 * 86400)}}},
        {"the instrument's name on every row",
         {"2012345678", "", ""},
         {{"1号罐", "2012345678", "50.00", "120", "0.50", "20.0", "500.0 kg", localTime(kNow - 60)}}},
        {"nothing in range: the header only", {"2012345678", localTime(kNow - 10), localTime(kNow)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportOutcome r = HistoryExport::exportDeviceHistory(c.query, target());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.records, c.records.size());
        EXPECT_EQ(readBack(r.path), QVector<QStringList>{kDeviceHeader} + c.records);
    }
}

TEST_F(AlarmExportTest, ReplacesAFileOfTheSameName)
{
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    const ExportOutcome r = HistoryExport::exportAlarms({"1号", "", ""}, target());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readBack(target()).size(), 2);
    EXPECT_EQ(outFolder(), QStringList{"20240105093012.xls"});
}

TEST_F(AlarmExportTest, FailuresLeaveNoFile)
{
    QFile plain(out.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* what;
        std::function<ExportOutcome()> run;
        QString reason; // part of the error text
        QString path;
    } cases[] = {
        {"bad start time",
         [&] {
             return HistoryExport::exportAlarms({"", "2024-13-01 00:00:00", localTime(kNow)}, target());
         },
         "is not a time of the form", target()},
        {"bad end time",
         [&] {
             return HistoryExport::exportDeviceHistory({"2099", localTime(kNow - 100), "yesterday"}, target());
         },
         "'yesterday' is not a time", target()},
        {"unknown instrument",
         [&] {
             return HistoryExport::exportDeviceHistory({"2077", "", ""}, target());
         },
         "no instrument 2077", target()},
        {"no instrument given",
         [&] {
             return HistoryExport::exportDeviceHistory({"", "", ""}, target());
         },
         "no instrument", target()},
        {"folder missing",
         [&] {
             return HistoryExport::exportAlarms({"", "", ""}, out.filePath("gone/a.xls"));
         },
         "cannot write", out.filePath("gone/a.xls")},
        {"folder is a file",
         [&] {
             return HistoryExport::exportAlarms({"", "", ""}, out.filePath("plain/a.xls"));
         },
         "cannot write", out.filePath("plain/a.xls")},
        {"no file name",
         [&] {
             return HistoryExport::exportAlarms({"", "", ""}, QString());
         },
         "no file name", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportOutcome r = c.run();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(c.reason)) << r.error.toStdString();
        if (!c.path.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.path));
        }
        EXPECT_EQ(outFolder(), QStringList{"plain"});
    }
}

TEST_F(AlarmExportTest, ADatabaseFailureIsAFailure)
{
    ASSERT_TRUE(db.exec("DROP TABLE his_data"));
    ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, target());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("alarm history query failed")) << r.error.toStdString();
    r = HistoryExport::exportDeviceHistory({"2099", "", ""}, target());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("history query of instrument 2099 failed")) << r.error.toStdString();

    QFile::remove(SQLConn::dbPath());
    r = HistoryExport::exportAlarms({"", "", ""}, target());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("does not exist")) << r.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(SQLConn::dbPath())) << "an export never creates a database";
    EXPECT_TRUE(outFolder().isEmpty());
}

TEST_F(AlarmExportTest, AValueThatCannotBeFormattedFailsTheExport)
{
    Reading bad;
    bad.pressure = QStringLiteral("high");
    bad.pressureStatus = 2;
    history("2099", kNow - 5, bad);
    const ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, target());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("record 1 (2099 " + localTime(kNow - 5) + ")")) << r.error.toStdString();
    EXPECT_TRUE(outFolder().isEmpty());
}

// Writes fail past a file size limit as on a full disk (EFBIG instead of ENOSPC).
TEST_F(AlarmExportTest, AWriteThatFailsLeavesNoFile)
{
    db.addAlarmRows("2012345678", 3000, kNow - 1000); // a file of some 300 kB
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 32 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, target());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("cannot write")) << r.error.toStdString();
    EXPECT_TRUE(outFolder().isEmpty()) << outFolder().join(", ").toStdString();
}

// Both formats: the header bold over a line, the header frozen in .xlsx,
// every column wide enough for its texts.
TEST_F(AlarmExportTest, SheetsReadWellInBothFormats)
{
    for (const WorkbookFormat format : {WorkbookFormat::Xls, WorkbookFormat::Xlsx}) {
        const bool xlsx = format == WorkbookFormat::Xlsx;
        SCOPED_TRACE(xlsx ? "xlsx" : "xls");
        const ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, {target(), format, true});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.fileName, xlsx ? "20240105093012.xlsx" : "20240105093012.xls");
        const SheetLook look = lookOf(r.path);
        ASSERT_TRUE(look.ok) << look.error.toStdString();
        EXPECT_EQ(look.headerBold, QVector<bool>(8, true));
        EXPECT_EQ(look.headerBottom, QVector<QString>(8, "thin").toList());
        EXPECT_EQ(look.frozenRows, xlsx ? 1 : 0);
        ASSERT_EQ(look.widths.size(), 8);
        EXPECT_GE(look.widths[1], 11.0) << "ten digits";
        EXPECT_GE(look.widths[3], 12.0) << "液位高度 cm, bold";
        EXPECT_GE(look.widths[7], 20.0) << "a time";
        const QVector<QStringList> rows = xlsx ? readWithOpenpyxl(r.path).sheets.value(0) : readBack(r.path);
        ASSERT_EQ(rows.size(), 5);
        EXPECT_EQ(rows[0], kAlarmHeader);
        EXPECT_EQ(rows[1], (QStringList{"1号罐", "2012345678", "55.12", "123", "0.50", "-150.3", "1.2 t",
                                        localTime(kNow - 10)}));
    }
}

// A name longer than a cell holds is cut, with a warning, instead of failing
// every export that includes it (until this version it did).
TEST_F(HistoryExportTest, ATextLongerThanACellIsCut)
{
    // The cut falls between the halves of a pair: the whole pair goes.
    const QString name = QString(32765, QChar(0x7F50)) + QStringLiteral("😀") + QString(8000, 'x');
    instrument("2012345678", name);
    db.addAlarmRows("2012345678", 3, kNow - 10);
    const QString shown = QString(32765, QChar(0x7F50)) + QChar(0x2026);
    for (const WorkbookFormat format : {WorkbookFormat::Xls, WorkbookFormat::Xlsx}) {
        const bool xlsx = format == WorkbookFormat::Xlsx;
        SCOPED_TRACE(xlsx ? "xlsx" : "xls");
        const ExportOutcome r = HistoryExport::exportDeviceHistory({"2012345678", "", ""}, {target(), format, true});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.warning,
                  "3 cell text(s) longer than 32767 characters cut to 32766 and \"…\" (first: record 1, "
                  "column 1)");
        const QVector<QStringList> rows = xlsx ? readWithOpenpyxl(r.path).sheets.value(0) : readWithXlrd(r.path).rows;
        ASSERT_EQ(rows.size(), 4);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(rows[i].value(0), shown) << "row " << i;
    }
}

// Without replacing, a name that is taken gets "-1", "-2", ... before its
// ending; the ending follows the format written.
TEST_F(AlarmExportTest, NamesTakenAreNumbered)
{
    struct Case {
        const char* what;
        QString path;
        WorkbookFormat format;
        bool replace;
        QString written; // file name
    } cases[] = {
        {"free name", target("a.xls"), WorkbookFormat::Auto, false, "a.xls"},
        {"taken once", target("a.xls"), WorkbookFormat::Auto, false, "a-1.xls"},
        {"taken twice", target("a.xls"), WorkbookFormat::Auto, false, "a-2.xls"},
        {"replacing", target("a.xls"), WorkbookFormat::Auto, true, "a.xls"},
        {"another ending is another name", target("a.xls"), WorkbookFormat::Xlsx, false, "a.xlsx"},
        {"the ending follows the format", target("b.xlsx"), WorkbookFormat::Auto, false, "b.xls"},
        {"an ending of the format in capitals is kept", target("c.XLSX"), WorkbookFormat::Xlsx, false, "c.XLSX"},
        {"without an ending", target("d"), WorkbookFormat::Xls, false, "d.xls"},
    };
    QStringList all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportOutcome r = HistoryExport::exportAlarms({"", "", ""}, {c.path, c.format, c.replace});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.fileName, c.written);
        EXPECT_EQ(r.path, out.filePath(c.written));
        if (!all.contains(c.written))
            all << c.written;
        const SheetReadBack back = c.written.endsWith("xls", Qt::CaseInsensitive) ? readWithFreexl(r.path)
                                                                                  : readWithOpenpyxl(r.path).first();
        EXPECT_EQ(back.rows.size(), 5) << back.error.toStdString();
    }
    all.sort();
    QStringList names = outFolder();
    names.sort();
    EXPECT_EQ(names, all) << "no temporary file left";
}

TEST(HistoryExportNames, TimestampFileName)
{
    EXPECT_EQ(HistoryExport::timestampFileName(QDateTime(QDate(2024, 1, 5), QTime(9, 30, 12))), "20240105093012.xls");
    EXPECT_EQ(HistoryExport::timestampFileName(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
              "20241231235959.xls");
}

} // namespace
} // namespace varnel::test
