// The generic realtime_data writers and the his_data writer.
#include "storage/DBSqlHandle.h"
#include "StorageFixture.h"

namespace varnel::test {
namespace {

// A telemetry record as the evaluation hands it over (with fields the table has no column for).
Record telemetry(const QString& productId, qlonglong time)
{
    return Record{{"product_id", productId},
                  {"uri", "o2"},
                  {"time", time},
                  {"percent", 55.5},
                  {"percent_status", 0},
                  {"pressure", 0.812},
                  {"pressure_status", 0},
                  {"temperature", -162.5},
                  {"temperature_status", 0},
                  {"signal", 200},
                  {"liquid_height", 150},
                  {"quality", QStringLiteral("1234.5")},
                  {"quality_status", 0},
                  {"maxneedkg", QStringLiteral("-1")},
                  {"acceleration_xyz", "1,-2,3"},
                  {"cnt", 17},
                  {"lng", "121.5"},
                  {"lat", "31.2"},
                  {"speed", 0.0}};
}

class RecordWritersTest : public StorageFixture {
protected:
    Record row(const QString& productId)
    {
        const RecordList rows = db.query("SELECT * FROM realtime_data WHERE product_id = ?", {productId});
        return rows.isEmpty() ? Record{} : rows.first();
    }
    QStringList typesOf(const QString& productId, const QStringList& columns)
    {
        QStringList types;
        for (const QString& c : columns)
            types << db.scalar(QString("SELECT typeof(%1) FROM realtime_data WHERE product_id = ?").arg(c), {productId})
                         .toString();
        return types;
    }
};

TEST_F(RecordWritersTest, InsertCreatesTheRowAndNamesFieldsWithoutColumn)
{
    Record r = telemetry("2012", kNow - 100);
    r.insert("create_time", 1); // replaced by now
    DBSqlHandle::insertRealtimeData(r);

    const Record stored = row("2012");
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.value("create_time").toLongLong(), kNow);
    EXPECT_EQ(stored.value("update_time").toLongLong(), kNow);
    EXPECT_EQ(stored.value("vessel_type").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(stored.value("quality").toDouble(), 1234.5);
    EXPECT_EQ(typesOf("2012", {"product_id", "percent", "quality", "maxneedkg", "signal"}),
              (QStringList{"text", "real", "real", "real", "integer"}));

    const QStringList lines = logLines();
    for (const char* skipped : {"uri", "time", "acceleration_xyz", "cnt", "lng", "lat", "speed"})
        EXPECT_EQ(lines.filter(QString("] - %1 not in db_dict").arg(skipped)).size(), 1) << skipped;
    EXPECT_TRUE(lines.filter("] - percent not in db_dict").isEmpty());
    // The statement with its values; decimal text for a number column is bound as the number.
    const auto statement = std::find_if(lines.begin(), lines.end(),
                                        [](const QString& l) { return l.contains("INSERT INTO realtime_data"); });
    ASSERT_NE(statement, lines.end());
    EXPECT_TRUE(statement->contains("'2012'")) << statement->toStdString();
    EXPECT_TRUE(statement->contains("1234.5")) << statement->toStdString();
    EXPECT_FALSE(statement->contains("'1234.5'")) << statement->toStdString();
}

TEST_F(RecordWritersTest, InsertKeepsAGivenVesselType)
{
    Record r = telemetry("2012", kNow);
    r.insert("vessel_type", 1);
    DBSqlHandle::insertRealtimeData(r);
    EXPECT_EQ(row("2012").value("vessel_type").toLongLong(), 1);
}

TEST_F(RecordWritersTest, SecondInsertOfAProductIdIsRefusedAndLogged)
{
    DBSqlHandle::insertRealtimeData(telemetry("2012", kNow));
    const int before = logLineCount();
    Record second = telemetry("2012", kNow);
    second.insert("signal", 1);
    DBSqlHandle::insertRealtimeData(second);

    EXPECT_EQ(db.scalar("SELECT count(*) FROM realtime_data").toInt(), 1);
    EXPECT_EQ(row("2012").value("signal").toInt(), 200);
    const QStringList lines = logLines().mid(before);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains("UNIQUE"); }))
        << lines.join("\n").toStdString();
}

TEST_F(RecordWritersTest, UpdateCountsReportsFromAnEmptyCounter)
{
    db.exec("INSERT INTO realtime_data (product_id, device_name, signal, quality) VALUES ('2012', 'T1', 9, 5.0)");
    DBSqlHandle::updateRealtimeData(telemetry("2012", kNow + 60));
    Record stored = row("2012");
    EXPECT_EQ(stored.value("up_numbers").toLongLong(), 2);
    EXPECT_EQ(stored.value("update_time").toLongLong(), kNow + 60);
    EXPECT_EQ(stored.value("signal").toLongLong(), 200);
    EXPECT_EQ(stored.value("device_name").toString(), "T1");

    DBSqlHandle::updateRealtimeData(telemetry("2012", kNow + 120));
    EXPECT_EQ(row("2012").value("up_numbers").toLongLong(), 3);
    // Fields without a column are skipped silently on update.
    EXPECT_EQ(logLineCount(), 0);
}

TEST_F(RecordWritersTest, UpdateWritesAnEmptyQualityButKeepsOtherEmptyFields)
{
    db.exec("INSERT INTO realtime_data (product_id, quality, liquid_height, percent) VALUES ('2012', 5.0, 80, 10.0)");
    Record r = telemetry("2012", kNow);
    r.insert("quality", QVariant());
    r.insert("liquid_height", QVariant());
    DBSqlHandle::updateRealtimeData(r);
    const Record stored = row("2012");
    EXPECT_TRUE(stored.value("quality").isNull());
    EXPECT_EQ(stored.value("liquid_height").toLongLong(), 80);
    EXPECT_DOUBLE_EQ(stored.value("percent").toDouble(), 55.5);
}

TEST_F(RecordWritersTest, UpdateOfAnUnknownInstrumentWritesNothingAndLogsNothing)
{
    DBSqlHandle::updateRealtimeData(telemetry("2099", kNow));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM realtime_data").toInt(), 0);
    EXPECT_EQ(logLineCount(), 0);
}

TEST_F(RecordWritersTest, UpdateWithoutARequiredFieldWritesNothing)
{
    for (const char* missing : {"product_id", "time", "quality"}) {
        SCOPED_TRACE(missing);
        db.exec("DELETE FROM realtime_data; INSERT INTO realtime_data (product_id, signal) VALUES ('2012', 9)");
        const int before = logLineCount();
        Record r = telemetry("2012", kNow);
        r.remove(missing);
        DBSqlHandle::updateRealtimeData(r);
        EXPECT_EQ(row("2012").value("signal").toLongLong(), 9);
        EXPECT_TRUE(row("2012").value("up_numbers").isNull());
        const QStringList lines = logLines().mid(before);
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].contains(missing)) << lines[0].toStdString();
    }
}

TEST_F(RecordWritersTest, BaseConfWritesOnlyFieldsWithValueAndColumn)
{
    db.exec("INSERT INTO realtime_data (product_id, device_name, media) VALUES ('2012', 'old', 3)");
    DBSqlHandle::updateRealtimeBaseConf(Record{{"product_id", "2012"},
                                               {"device_name", "1号储罐"},
                                               {"nominal_volume", "30000"},
                                               {"media", QVariant()},
                                               {"vessel_no", "V-9"}});
    const Record stored = row("2012");
    EXPECT_EQ(stored.value("device_name").toString(), "1号储罐");
    EXPECT_EQ(stored.value("nominal_volume").toLongLong(), 30000);
    EXPECT_EQ(stored.value("media").toLongLong(), 3);
    EXPECT_EQ(logLineCount(), 0);

    // Nothing that names a column: nothing is written, nothing logged.
    DBSqlHandle::updateRealtimeBaseConf(Record{{"product_id", "2012"}, {"vessel_no", "V-9"}});
    EXPECT_EQ(logLineCount(), 0);
}

// Binding follows the declared type exactly: a column declared INT4 is a text column.
TEST_F(RecordWritersTest, UpperCaseDeclaredTypeIsBoundAsText)
{
    ASSERT_TRUE(
        db.exec("DROP TABLE realtime_data;"
                "CREATE TABLE realtime_data (product_id varchar PRIMARY KEY, create_time int8, "
                "update_time int8, vessel_type INT4, signal int4, note varchar)"));
    DBSqlHandle::insertRealtimeData(Record{{"product_id", "2012"}, {"vessel_type", 1}, {"signal", "7"}, {"note", 2.5}});
    const QStringList lines = logLines();
    const auto statement = std::find_if(lines.begin(), lines.end(),
                                        [](const QString& l) { return l.contains("INSERT INTO realtime_data"); });
    ASSERT_NE(statement, lines.end());
    // Columns in record order: create_time, note, product_id, signal, update_time, vessel_type.
    EXPECT_TRUE(statement->endsWith(QString("[%1, '2.5', '2012', 7, %1, '1']").arg(kNow))) << statement->toStdString();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM realtime_data").toInt(), 1);
}

TEST_F(RecordWritersTest, HistoryRowCarriesTheReport)
{
    Record r = telemetry("2012", kNow - 30);
    r.remove("liquid_height");
    r.insert("quality", QVariant());
    DBSqlHandle::insertHisData(r);
    const RecordList rows = db.query("SELECT *, typeof(lng) AS lng_type FROM his_data");
    ASSERT_EQ(rows.size(), 1);
    const Record& h = rows.first();
    EXPECT_EQ(h.value("product_id").toString(), "2012");
    EXPECT_EQ(h.value("time").toLongLong(), kNow - 30);
    EXPECT_EQ(h.value("create_time").toLongLong(), kNow);
    EXPECT_TRUE(h.value("liquid_height").isNull());
    EXPECT_TRUE(h.value("quality").isNull());
    EXPECT_EQ(h.value("acceleration_xyz").toString(), "1,-2,3");
    EXPECT_EQ(h.value("lng_type").toString(), "text");
    EXPECT_EQ(h.value("cnt").toLongLong(), 17);
    EXPECT_DOUBLE_EQ(h.value("temperature").toDouble(), -162.5);
}

TEST_F(RecordWritersTest, HistoryRecordMissingAFieldIsNotWritten)
{
    for (const char* missing : {"product_id", "cnt", "lat", "time", "quality"}) {
        SCOPED_TRACE(missing);
        const int before = logLineCount();
        Record r = telemetry("2012", kNow);
        r.remove(missing);
        DBSqlHandle::insertHisData(r);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data").toInt(), 0);
        EXPECT_EQ(logLineCount() - before, 3);
    }
}

} // namespace
} // namespace varnel::test
