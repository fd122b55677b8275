// What the rest of the station relies on in the shipped schema and catalogue.
#include <QFile>
#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

#include "literal/LiteralParser.h"
#include "settings/UriTable.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using varnel::test::TempProgramDir;
using varnel::test::TestDatabase;

namespace {

const QSet<QString> kNumericTypes = {"int2", "int4", "int8", "real", "float"};

QMap<QString, QString> columnTypes(const TestDatabase& db, const QString& table)
{
    QMap<QString, QString> types;
    for (const auto& row : db.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table}))
        types.insert(row.value("name").toString(), row.value("type").toString());
    return types;
}

class SchemaTest : public ::testing::Test {
protected:
    TempProgramDir dir;
    TestDatabase db{dir};
};

TEST_F(SchemaTest, RealtimeDataHasAColumnOfTheRightClassForEveryUri)
{
    const auto types = columnTypes(db, "realtime_data");
    for (const auto& entry : varnel::uriTocolnameDict()) {
        SCOPED_TRACE(entry.uri.toStdString());
        ASSERT_TRUE(types.contains(entry.column)) << entry.column.toStdString();
        const QString declared = types.value(entry.column);
        if (entry.type == "varchar") {
            EXPECT_FALSE(kNumericTypes.contains(declared)) << declared.toStdString();
        } else if (entry.type == "int") {
            EXPECT_TRUE(declared == "int2" || declared == "int4" || declared == "int8") << declared.toStdString();
        } else {
            EXPECT_TRUE(declared == "real" || declared == "float") << declared.toStdString();
        }
    }
}

TEST_F(SchemaTest, NumericColumnsUseOnlyTheNamesTheWritersRecognise)
{
    // Columns whose values are numbers; everything else in these tables is text.
    const QMap<QString, QStringList> numeric = {
        {"his_data",
         {"percent", "percent_status", "quality", "quality_status", "pressure", "pressure_status", "temperature",
          "temperature_status", "liquid_height", "cnt", "speed", "signal", "time", "create_time"}},
        {"realtime_data", {"create_time",     "update_time",      "up_numbers",
                           "dataup_interval", "percent",          "liquid_height",
                           "pressure",        "temperature",      "signal",
                           "quality",         "quality_status",   "maxneedkg",
                           "percent_status",  "pressure_status",  "temperature_status",
                           "percent_confirm", "pressure_confirm", "temperature_confirm",
                           "vessel_type",     "vessel_diameter",  "nominal_volume",
                           "media",           "user_density"}},
        {"device_config_log", {"cloud_id", "create_time", "end_time", "creator_id"}},
        {"rowdata_send", {"create_time", "send_time"}},
        {"device_auto_log", {"create_time"}},
        {"sysinfo_coap", {"is_show", "sort"}},
        {"test2_data", {"time"}},
    };
    for (auto it = numeric.cbegin(); it != numeric.cend(); ++it) {
        QStringList expected = it.value();
        if (it.key() == "realtime_data") {
            for (const auto& entry : varnel::uriTocolnameDict())
                if (entry.type != "varchar")
                    expected << entry.column;
        }
        const auto types = columnTypes(db, it.key());
        ASSERT_FALSE(types.isEmpty()) << it.key().toStdString();
        for (auto c = types.cbegin(); c != types.cend(); ++c) {
            if (c.key() == "id")
                continue; // the row key, assigned by SQLite
            SCOPED_TRACE((it.key() + "." + c.key()).toStdString());
            EXPECT_EQ(kNumericTypes.contains(c.value()), expected.contains(c.key())) << c.value().toStdString();
        }
    }
}

TEST_F(SchemaTest, RowKeysGrowWithInsertion)
{
    ASSERT_TRUE(
        db.exec("INSERT INTO rowdata_send (content) VALUES ('a'); INSERT INTO rowdata_send (content) VALUES ('b');"
                "DELETE FROM rowdata_send WHERE content = 'b'; INSERT INTO rowdata_send (content) VALUES ('c');"));
    const auto rows = db.query("SELECT id, content FROM rowdata_send ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    // A deleted key is not handed out again.
    EXPECT_EQ(rows[1].value("id").toLongLong(), rows[0].value("id").toLongLong() + 2);
}

TEST_F(SchemaTest, CloudEntriesAreStoredOnceLocalEntriesAlways)
{
    const QString insert =
        "INSERT OR IGNORE INTO device_config_log (cloud_id, product_id, uri, col_name, val, status) "
        "VALUES (?, '2012', 's0', 'dataup_interval', '60', '1')";
    for (qlonglong cloudId : {0LL, 0LL, 17LL, 17LL, 18LL})
        db.query(insert, {cloudId});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_config_log WHERE cloud_id = 0").toInt(), 2);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_config_log WHERE cloud_id = 17").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_config_log").toInt(), 4);
}

TEST_F(SchemaTest, AlarmHistoryUsesThePartialIndex)
{
    const auto plan = db.query(
        "EXPLAIN QUERY PLAN SELECT id FROM his_data WHERE "
        "(percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4) OR temperature_status NOT IN (0, 4)) "
        "AND time BETWEEN 1 AND 2 ORDER BY time DESC LIMIT 15");
    QString text;
    for (const auto& r : plan)
        text += r.value("detail").toString() + "\n";
    EXPECT_TRUE(text.contains("his_data_alarm_time")) << text.toStdString();
}

// Schema objects and catalogue rows, as text, for comparing two databases.
QStringList contents(const TestDatabase& db)
{
    QStringList out;
    for (const auto& r :
         db.query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"))
        out << r.value("type").toString() + " " + r.value("name").toString() + ": " + r.value("sql").toString();
    for (const auto& r : db.query("SELECT * FROM sysinfo_coap ORDER BY sort, uri")) {
        QStringList fields;
        for (auto it = r.cbegin(); it != r.cend(); ++it)
            fields << it.key() + "=" + it.value().toString();
        out << fields.join(", ");
    }
    return out;
}

TEST(ShippedDatabase, IsInWalModeAndBuiltFromTheCurrentSources)
{
    const QString staged = QStringLiteral(VARNEL_STAGE_DIR "/bin/data.db");
    if (!QFile::exists(staged))
        GTEST_SKIP() << "stage database not built";
    // Copy it: opening the staged file must not leave -wal/-shm files behind in the stage.
    TempProgramDir dir;
    ASSERT_TRUE(QFile::copy(staged, dir.file("/bin/copy.db")));
    TestDatabase probe = TestDatabase::open(dir.file("/bin/copy.db"));
    EXPECT_EQ(probe.scalar("PRAGMA journal_mode").toString(), "wal");
    // A stale stage (schema.sql or catalogue.sql changed, file not rebuilt) shows here.
    const TestDatabase fresh(dir.file("/bin/fresh.db"));
    const QStringList expected = contents(fresh);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(contents(probe), expected);
}

class CatalogueTest : public SchemaTest {};

TEST_F(CatalogueTest, RestartRowUsesUri01)
{
    const auto rows = db.query("SELECT uri FROM sysinfo_coap WHERE col_name = 'restart'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("uri").toString(), "01");
}

TEST_F(CatalogueTest, ValueFormatsSelectTheRightEncoding)
{
    const QSet<QString> byUri = {"c1", "d3", "i0", "i1", "k1", "l6", "p2", "p4", "p10", "p13", "t2", "t4"};
    const QSet<QString> letters = {"B", "H", "I", "f"};
    const auto rows = db.query("SELECT uri, col_name, value_format FROM sysinfo_coap");
    QSet<QString> seen;
    for (const auto& r : rows) {
        const QString uri = r.value("uri").toString();
        SCOPED_TRACE(uri.toStdString());
        EXPECT_FALSE(seen.contains(uri)) << "two catalogue rows for one URI";
        seen.insert(uri);
        const QString fmt = r.value("value_format").toString();
        if (byUri.contains(uri)) {
            EXPECT_FALSE(letters.contains(fmt));
            continue;
        }
        const auto* entry = varnel::findUriColumn(uri);
        // Every numeric parameter is encoded by its letter.
        if (!entry)
            continue;
        if (entry->type != "varchar") {
            EXPECT_TRUE(letters.contains(fmt)) << fmt.toStdString();
        }
        if (entry->type == "float") {
            EXPECT_EQ(fmt, "f");
        }
        EXPECT_EQ(r.value("col_name").toString(), entry->column);
    }
}

TEST_F(CatalogueTest, ShownRowsNameRealtimeColumnsAndParseableOptions)
{
    const auto types = columnTypes(db, "realtime_data");
    const auto rows = db.query(
        "SELECT info, col_name, default_val, uri FROM sysinfo_coap "
        "WHERE param_type IN ('配置', '固定') AND col_name IS NOT NULL AND is_show = 1 ORDER BY sort");
    ASSERT_GT(rows.size(), 10);
    // The configuration page gives the last row the most room: the bit switches.
    EXPECT_EQ(rows.last().value("col_name").toString(), "sys_switch");
    for (const auto& r : rows) {
        const QString col = r.value("col_name").toString();
        SCOPED_TRACE(col.toStdString());
        EXPECT_FALSE(r.value("info").toString().isEmpty());
        if (col != "restart") {
            EXPECT_TRUE(types.contains(col));
        }
        const QString options = r.value("default_val").toString();
        if (options.isEmpty())
            continue;
        // Read as the configuration page reads it: literal data, in text order.
        const varnel::LiteralResult parsed = varnel::LiteralParser::parse(options,
                                                                          varnel::LiteralParser::DictForm::Ordered);
        ASSERT_TRUE(parsed.ok) << options.toStdString() << ": " << parsed.error.toStdString();
        ASSERT_EQ(parsed.value.userType(), qMetaTypeId<varnel::LiteralDict>()) << options.toStdString();
        const auto entries = parsed.value.value<varnel::LiteralDict>().items;
        ASSERT_FALSE(entries.isEmpty());
        if (col == "sys_switch") {
            qlonglong seenBits = 0;
            for (const auto& e : entries) {
                ASSERT_EQ(e.second.userType(), QMetaType::LongLong) << e.first.toStdString();
                const qlonglong bit = e.second.toLongLong();
                EXPECT_TRUE(bit > 0 && (bit & (bit - 1)) == 0) << e.first.toStdString();
                EXPECT_EQ(seenBits & bit, 0) << "bit used twice";
                seenBits |= bit;
            }
        } else {
            // The drop-down selects item (code + 1): codes must run 0, 1, 2, ... in order.
            for (int i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(entries[i].first, QString::number(i));
                EXPECT_EQ(entries[i].second.userType(), QMetaType::QString) << entries[i].first.toStdString();
            }
        }
    }
}

} // namespace
