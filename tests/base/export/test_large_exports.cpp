// The exports of more records than an .xls sheet holds, read back cell by
// cell with openpyxl.
#include "HistoryExportTest.h"
#include "storage/SqliteConnection.h"

namespace varnel::test {
namespace {

// The rows addAlarmRows wrote for one instrument, newest first, as exported.
QVector<QStringList> alarmRows(const QString& name, const QString& productId, int n, qlonglong newest)
{
    QVector<QStringList> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows << QStringList{name, productId, "50.00", "-", "0.50", "20.0", "500.0 kg", localTime(newest - i)};
    return rows;
}

// An .xlsx under the timestamp name, alone in the folder, that reads back as `rows`.
void expectXlsx(const ExportOutcome& r, const QVector<QStringList>& rows, const QString& folder)
{
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.records, rows.size() - 1);
    EXPECT_EQ(r.fileName, "20240105093012.xlsx");
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"20240105093012.xlsx"});
    const WorkbookReadBack back = readWithOpenpyxl(r.path);
    ASSERT_TRUE(back.opened) << back.error.toStdString();
    EXPECT_EQ(back.sheetNames, QStringList{"Sheet1"});
    EXPECT_TRUE(back.problems.isEmpty()) << back.problems.mid(0, 5).join("; ").toStdString();
    EXPECT_EQ(back.sheets.value(0), rows);
}

// Up to 65,535 records the .xls as before; one more and both exports write
// an .xlsx with the same sheet, unless .xls is asked for. (Until this
// version one more record failed the export.)
TEST_F(HistoryExportTest, PastTheXlsSheetTheSameSheetGoesToXlsx)
{
    instrument("2012345678", "1号罐");
    db.addAlarmRows("2012345678", 65535, kNow - 10);
    instrument("2099", QVariant());
    db.addAlarmRows("2099", 65536, kNow - 10);

    ExportOutcome r = HistoryExport::exportDeviceHistory({"2012345678", "", ""}, target());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.records, 65535);
    EXPECT_EQ(r.fileName, "20240105093012.xls");
    EXPECT_EQ(readBack(r.path),
              QVector<QStringList>{kDeviceHeader} + alarmRows("1号罐", "2012345678", 65535, kNow - 10));
    ASSERT_TRUE(QFile::remove(r.path));

    r = HistoryExport::exportDeviceHistory({"2099", "", ""}, target());
    expectXlsx(r, QVector<QStringList>{kDeviceHeader} + alarmRows("", "2099", 65536, kNow - 10), out.path());
    ASSERT_TRUE(QFile::remove(r.path));

    // The alarm export takes the same way: 65,535 records of one instrument
    // stay .xls, both together go to .xlsx.
    r = HistoryExport::exportAlarms({"1号罐", "", ""}, target());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.fileName, "20240105093012.xls");
    ASSERT_TRUE(QFile::remove(r.path));
    r = HistoryExport::exportAlarms({"", "", ""}, target());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.records, 65535 + 65536);
    EXPECT_EQ(r.fileName, "20240105093012.xlsx");
    ASSERT_TRUE(QFile::remove(r.path));

    // .xls asked for: still refused, nothing written.
    r = HistoryExport::exportDeviceHistory({"2099", "", ""}, {target(), WorkbookFormat::Xls, true});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("more than 65535 records")) << r.error.toStdString();
    EXPECT_TRUE(outFolder().isEmpty());
}

// A month of alarms of a site with 1,000 instruments: 82,400 records, more
// than an .xls sheet holds, export as .xlsx, every cell as the table shows it.
TEST_F(HistoryExportTest, AMonthOfAlarmsOfAThousandInstrumentsExports)
{
    db.query(
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 1000) "
        "INSERT INTO realtime_data (product_id, device_name) SELECT '20' || (1000000 + i), i || '号罐' FROM k");
    // 82,400 alarm reports, one every 31 s over the last 30 days, the instruments in turn.
    db.query(
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 82400) "
        "INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, temperature, "
        "temperature_status, quality, quality_status, time) "
        "SELECT '20' || (1000000 + i % 1000), 50.0, 1, 0.5, 0, 20.0, 0, 500.0, 0, ? - 31 * i FROM k",
        {kNow - 5});
    QVector<QStringList> expected{kAlarmHeader};
    for (int i = 0; i < 82400; ++i)
        expected << QStringList{QStringLiteral("%1号罐").arg(i % 1000),
                                QStringLiteral("20%1").arg(1000000 + i % 1000),
                                "50.00",
                                "-",
                                "0.50",
                                "20.0",
                                "500.0 kg",
                                localTime(kNow - 5 - 31 * i)};
    expectXlsx(HistoryExport::exportAlarms({"", "", ""}, target()), expected, out.path());
}

// A report stored between the count and the reading: the 65,536th record
// finds the export writing .xls and moves the rows so far to an .xlsx.
TEST_F(HistoryExportTest, ARecordArrivingDuringTheExportStillFindsItsPlace)
{
    instrument("2099", "罐");
    db.addAlarmRows("2099", 65535, kNow - 10);
    static TestDatabase* writer = &db;
    static bool inserted = false;
    inserted = false;
    storage::setStatementObserver([](const QString& sql, const QVariantList&) {
        if (!inserted && sql.contains(QLatin1String("ORDER BY h.time DESC"))) {
            inserted = true;
            writer->addAlarmRows("2099", 1, kNow - 5);
        }
    });
    const ExportOutcome r = HistoryExport::exportDeviceHistory({"2099", "", ""}, target());
    storage::setStatementObserver(nullptr);
    ASSERT_TRUE(inserted);
    expectXlsx(r,
               QVector<QStringList>{kDeviceHeader} + alarmRows("罐", "2099", 1, kNow - 5) +
                   alarmRows("罐", "2099", 65535, kNow - 10),
               out.path());
}

} // namespace
} // namespace varnel::test
