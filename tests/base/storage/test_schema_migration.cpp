// The start-up migration of bin/data.db: an old site's database reaches the
// current schema by additions only, in one transaction, with its history
// kept; a newer database, a missing one and a failed step change nothing.
#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <future>
#include <mutex>
#include <thread>

#include "common/VarnelError.h"
#include "storage/SchemaMigration.h"
#include "support/HeldWriteLock.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using varnel::VarnelError;
using varnel::storage::MigrationStep;
using varnel::storage::SchemaMigration;
using varnel::test::HeldWriteLock;
using varnel::test::TempProgramDir;
using varnel::test::TestDatabase;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The database of a site that runs the first release: its schema (no
// version) and catalogue, and some history in every table.
TestDatabase releaseOneDatabase(const QString& path)
{
    QFile::remove(path);
    TestDatabase db = TestDatabase::open(path);
    {
        QFile created(path);
        created.open(QIODevice::WriteOnly);
    }
    EXPECT_TRUE(db.exec(
        QString::fromUtf8(readFile(QStringLiteral(VARNEL_SOURCE_DIR "/tests/base/storage/data/schema_release1.sql")))));
    EXPECT_TRUE(db.loadCatalogue());
    EXPECT_TRUE(db.exec(
        "INSERT INTO realtime_data (product_id, device_name, percent, pressure, update_time, media) "
        "VALUES ('201001', '一号罐', 45.5, 0.82, 1700000000, 0), ('201002', '二号罐', -32768, 1.1, 1700000100, 3);"
        "INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, time, create_time) "
        "VALUES ('201001', 45.5, 0, 0.82, 0, 1700000000, 1700000001), ('201002', 12.0, 2, 1.1, 7, 1700000100, 1700000101);"
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time) "
        "VALUES (0, '201001', 's0', 'dataup_interval', '60', '1', 1700000002), (17, '201002', 'p4', 'pressure_alarm', '0.1,1.6', '3', 1700000003);"
        "INSERT INTO device_auto_log VALUES ('201001', 'm0', '0', 1700000004);"
        "INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) VALUES ('4002', 'N', 1700000005, 1700000005, '1');"));
    return db;
}

// Every row of every table, as text, for telling whether history survived.
QStringList allRows(const TestDatabase& db)
{
    QStringList out;
    for (const auto& t : db.query(
             "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        const QString table = t.value("name").toString();
        // A table without rowid is read in the order of its key.
        const bool rowid = !t.value("sql").toString().contains("WITHOUT ROWID", Qt::CaseInsensitive);
        for (const auto& r :
             db.query(QStringLiteral("SELECT * FROM \"%1\"%2").arg(table, rowid ? " ORDER BY rowid" : ""))) {
            QStringList fields;
            for (auto it = r.cbegin(); it != r.cend(); ++it)
                fields << it.key() + "=" + (it.value().isNull() ? QStringLiteral("NULL") : it.value().toString());
            out << table + ": " + fields.join(", ");
        }
    }
    return out;
}

// Tables with their columns (name, type, not null, default, key) and indexes.
QStringList schemaShape(const TestDatabase& db)
{
    QStringList out;
    for (const auto& t :
         db.query("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")) {
        const QString name = t.value("name").toString();
        const QString type = t.value("type").toString();
        if (type == "index" || type == "trigger") {
            out << type + " " + name + ": " + t.value("sql").toString().simplified();
            continue;
        }
        out << "table " + name;
        for (const auto& c :
             db.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid", {name}))
            out << "  " + name + "." + c.value("name").toString() + " " + c.value("type").toString() +
                       " notnull=" + c.value("notnull").toString() + " default=" + c.value("dflt_value").toString() +
                       " pk=" + c.value("pk").toString();
    }
    return out;
}

int userVersion(const TestDatabase& db)
{
    return db.scalar("PRAGMA user_version").toInt();
}

class SchemaMigrationTest : public ::testing::Test {
protected:
    TempProgramDir dir;
    QString path = dir.file("/bin/data.db");
};

TEST_F(SchemaMigrationTest, StationStepsAreAdditiveAndMatchTheShippedSchema)
{
    EXPECT_NO_THROW(SchemaMigration::checkSteps(SchemaMigration::stationSteps()));
    const TestDatabase fresh(dir.file("/bin/fresh.db"));
    EXPECT_EQ(userVersion(fresh), SchemaMigration::currentVersion())
        << "resources/db/schema.sql and the last migration step name different versions";
}

TEST_F(SchemaMigrationTest, ReleaseOneDatabaseReachesTheShippedSchemaWithItsHistory)
{
    const TestDatabase old = releaseOneDatabase(path);
    ASSERT_EQ(userVersion(old), 0);
    const QStringList history = allRows(old);
    ASSERT_GT(history.size(), 50); // the catalogue and the rows above

    const auto out = SchemaMigration::migrate(path);
    EXPECT_EQ(out.from, 0);
    EXPECT_EQ(out.to, SchemaMigration::currentVersion());
    EXPECT_EQ(userVersion(old), SchemaMigration::currentVersion());
    EXPECT_EQ(allRows(old).mid(0, history.size()), history);
    // A migrated database and a new one are alike.
    const TestDatabase fresh(dir.file("/bin/fresh.db"));
    EXPECT_EQ(schemaShape(old), schemaShape(fresh));
    EXPECT_EQ(old.scalar("PRAGMA journal_mode").toString(), "wal");

    // The next start finds nothing to do.
    const auto again = SchemaMigration::migrate(path);
    EXPECT_EQ(again.from, again.to);
}

// The first release sent six parameters in a width their reports do not use;
// its sites get the shipped catalogue's widths.
TEST_F(SchemaMigrationTest, ReleaseOneCatalogueGetsTheReportedWidths)
{
    const TestDatabase old = releaseOneDatabase(path);
    ASSERT_TRUE(
        old.exec("UPDATE sysinfo_coap SET value_format = 'H' WHERE uri IN ('g1', 'l8', 'p5', 'v2', 's8', 'd2');"
                 "UPDATE sysinfo_coap SET col_type = 'int' WHERE uri = 'd2'; PRAGMA user_version = 0;"));
    SchemaMigration::migrate(path);
    const TestDatabase fresh(dir.file("/bin/fresh.db"));
    const char* catalogue = "SELECT uri, value_format, col_type FROM sysinfo_coap ORDER BY uri";
    EXPECT_EQ(old.query(catalogue), fresh.query(catalogue));
    EXPECT_EQ(old.scalar("SELECT count(*) FROM his_data").toInt(), 2);
}

// A later version's step after the station's own, as another engineer would write it.
// (Functions, not globals: the station's steps are another file's static.)
int laterVersion()
{
    return SchemaMigration::currentVersion() + 1;
}

const std::vector<MigrationStep>& laterSteps()
{
    static const std::vector<MigrationStep> steps = [] {
        std::vector<MigrationStep> all = SchemaMigration::stationSteps();
        all.push_back(
            {laterVersion(),
             {"ALTER TABLE his_data ADD COLUMN battery int4",
              "CREATE TABLE export_log (id integer PRIMARY KEY AUTOINCREMENT, file varchar, create_time int8)",
              "CREATE INDEX his_data_create_time ON his_data (create_time)",
              "INSERT INTO sysinfo_coap (uri, col_name, value_format, info, default_val, param_type, is_show, sort) "
              "VALUES ('b0', 'battery', 'B', '电池', '', '固定', 0, 99)"}});
        return all;
    }();
    return steps;
}

TEST_F(SchemaMigrationTest, LaterStepOnlyAddsAndKeepsEveryRow)
{
    const TestDatabase db = releaseOneDatabase(path);
    const QStringList shapeBefore = schemaShape(db);
    const QStringList rowsBefore = allRows(db);

    const auto out = SchemaMigration::migrate(path, laterSteps());
    EXPECT_EQ(out.from, 0);
    EXPECT_EQ(out.to, laterVersion());
    EXPECT_EQ(userVersion(db), laterVersion());

    // Everything that was there is there unchanged; the rest is new.
    const QStringList shapeAfter = schemaShape(db);
    for (const QString& line : shapeBefore)
        EXPECT_TRUE(shapeAfter.contains(line)) << line.toStdString();
    EXPECT_TRUE(shapeAfter.contains("  his_data.battery int4 notnull=0 default= pk=0"));
    EXPECT_TRUE(shapeAfter.contains("table export_log"));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data WHERE battery IS NULL").toInt(), 2);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sysinfo_coap WHERE uri = 'b0'").toInt(), 1);
    const QStringList rowsAfter = allRows(db);
    for (const QString& row : rowsBefore) {
        if (!row.startsWith("his_data: ")) { // his_data rows gained the new column
            EXPECT_TRUE(rowsAfter.contains(row)) << row.toStdString();
        }
    }
    EXPECT_EQ(db.scalar("SELECT group_concat(product_id || ':' || time) FROM his_data").toString(),
              "201001:1700000000,201002:1700000100");

    // A database of the shipped schema takes only the later step.
    const QString second = dir.file("/bin/second.db");
    const TestDatabase v1(second);
    EXPECT_EQ(SchemaMigration::migrate(second, laterSteps()).from, SchemaMigration::currentVersion());
    EXPECT_EQ(v1.scalar("SELECT count(*) FROM pragma_table_info('his_data') WHERE name = 'battery'").toInt(), 1);
}

TEST_F(SchemaMigrationTest, FailedStepLeavesTheFileAsItWas)
{
    const TestDatabase db = releaseOneDatabase(path);
    const QStringList shape = schemaShape(db);
    const QStringList rows = allRows(db);
    const std::vector<MigrationStep> failing = {
        {1, {}},
        {2, {"ALTER TABLE his_data ADD COLUMN battery int4", "CREATE INDEX broken ON no_such_table (x)"}},
    };
    try {
        SchemaMigration::migrate(path, failing);
        FAIL() << "a failed step must stop the migration";
    } catch (const VarnelError& e) {
        EXPECT_TRUE(e.message().contains("step 2")) << e.what();
        EXPECT_TRUE(e.message().contains("no_such_table")) << e.what();
    }
    // The column of the step's first statement is gone with the rest, and
    // version 1 was not stamped on its own either.
    EXPECT_EQ(userVersion(db), 0);
    EXPECT_EQ(schemaShape(db), shape);
    EXPECT_EQ(allRows(db), rows);
}

struct RefusedSteps {
    const char* name;
    std::vector<MigrationStep> steps;
};

void PrintTo(const RefusedSteps& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedStepsTest : public SchemaMigrationTest, public ::testing::WithParamInterface<RefusedSteps> {};

// Steps that would change or take away what a site has are refused before the
// file is touched.
TEST_P(RefusedStepsTest, NothingRunsAndTheFileIsUnchanged)
{
    const TestDatabase db = releaseOneDatabase(path);
    const QByteArray before = readFile(path);
    EXPECT_THROW(SchemaMigration::checkSteps(GetParam().steps), VarnelError);
    EXPECT_THROW(SchemaMigration::migrate(path, GetParam().steps), VarnelError);
    EXPECT_EQ(readFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStepsTest,
    ::testing::Values(
        RefusedSteps{"DropTable", {{1, {"DROP TABLE test2_data"}}}},
        RefusedSteps{"DropColumn", {{1, {"ALTER TABLE his_data DROP COLUMN speed"}}}},
        RefusedSteps{"RenameTable", {{1, {"ALTER TABLE his_data RENAME TO his_data_old"}}}},
        RefusedSteps{"RenameColumn", {{1, {"ALTER TABLE his_data RENAME COLUMN lng TO longitude"}}}},
        RefusedSteps{"Update", {{1, {"UPDATE realtime_data SET device_name = ''"}}}},
        RefusedSteps{"UpdateOfATableNamedLikeTheCatalogue", {{1, {"UPDATE sysinfo_coap_backup SET info = ''"}}}},
        RefusedSteps{"Delete", {{1, {"DELETE FROM his_data"}}}},
        RefusedSteps{"InsertOrReplace", {{1, {"INSERT OR REPLACE INTO realtime_data (product_id) VALUES ('201001')"}}}},
        RefusedSteps{"Trigger", {{1, {"CREATE TRIGGER t AFTER INSERT ON his_data BEGIN DELETE FROM his_data; END"}}}},
        RefusedSteps{"TriggerThatAlsoUpdates",
                     {{1,
                       {"CREATE TRIGGER t AFTER INSERT ON his_data BEGIN INSERT INTO test2_data (time) "
                        "VALUES (1); UPDATE realtime_data SET device_name = ''; END"}}}},
        RefusedSteps{"TriggerThatReplaces",
                     {{1,
                       {"CREATE TRIGGER t AFTER DELETE ON his_data BEGIN INSERT OR REPLACE INTO realtime_data "
                        "(product_id) VALUES (OLD.product_id); END"}}}},
        RefusedSteps{"Vacuum", {{1, {"VACUUM"}}}},
        RefusedSteps{"VersionGap", {{1, {}}, {3, {"CREATE TABLE x (a int4)"}}}},
        RefusedSteps{"VersionRepeated", {{1, {}}, {1, {"CREATE TABLE x (a int4)"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemaMigrationTest, SecondStatementHiddenBehindAnAdditionIsRolledBack)
{
    const TestDatabase db = releaseOneDatabase(path);
    const QStringList rows = allRows(db);
    const std::vector<MigrationStep> sneaky = {{1, {"CREATE TABLE x (a int4); DELETE FROM his_data"}}};
    EXPECT_THROW(SchemaMigration::migrate(path, sneaky), VarnelError);
    EXPECT_EQ(userVersion(db), 0);
    EXPECT_EQ(allRows(db), rows);
}

TEST_F(SchemaMigrationTest, NewerDatabaseIsRefusedUntouched)
{
    const TestDatabase db(path);
    ASSERT_TRUE(db.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaMigration::currentVersion() + 1)));
    const QByteArray before = readFile(path);
    try {
        SchemaMigration::migrate(path);
        FAIL() << "a newer database must be refused";
    } catch (const VarnelError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
        EXPECT_TRUE(e.message().contains("newer")) << e.what();
        EXPECT_TRUE(e.message().contains(QString::number(SchemaMigration::currentVersion() + 1))) << e.what();
    }
    EXPECT_EQ(readFile(path), before);
}

TEST_F(SchemaMigrationTest, MissingDatabaseIsReportedAndNotCreated)
{
    try {
        SchemaMigration::migrate(path);
        FAIL() << "a missing database must stop the start";
    } catch (const VarnelError& e) {
        EXPECT_TRUE(e.message().contains("missing")) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
}

// Two stations started at once on one program directory: one migrates, the
// other waits for its lock and finds the work done.
TEST_F(SchemaMigrationTest, ConcurrentStartsMigrateOnce)
{
    releaseOneDatabase(path);
    SchemaMigration::Outcome a, b;
    std::mutex errorsMutex;
    QString errors;
    auto run = [&](SchemaMigration::Outcome* out) {
        try {
            *out = SchemaMigration::migrate(path, laterSteps());
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(errorsMutex);
            errors += QString::fromUtf8(e.what());
        }
    };
    std::thread t1(run, &a);
    std::thread t2(run, &b);
    t1.join();
    t2.join();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    const TestDatabase db = TestDatabase::open(path);
    EXPECT_EQ(userVersion(db), laterVersion());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sysinfo_coap WHERE uri = 'b0'").toInt(), 1);
    EXPECT_EQ((a.from != a.to) + (b.from != b.to), 1);
}

// Another program (a technician's sqlite3, a backup) holds the write lock.
TEST_F(SchemaMigrationTest, WaitsForABrieflyHeldLock)
{
    releaseOneDatabase(path);
    HeldWriteLock lock(path);
    ASSERT_TRUE(lock.ok());
    const auto released = std::async(std::launch::async, [&lock] {
        QThread::msleep(1000);
        lock.release();
    });
    EXPECT_EQ(SchemaMigration::migrate(path, laterSteps()).to, laterVersion());
}

TEST_F(SchemaMigrationTest, LockHeldBeyondTheBusyWaitStopsTheStartUnchanged)
{
    const TestDatabase db = releaseOneDatabase(path);
    const QStringList shape = schemaShape(db);
    {
        HeldWriteLock lock(path);
        ASSERT_TRUE(lock.ok());
        try {
            SchemaMigration::migrate(path, laterSteps());
            ADD_FAILURE() << "a database that stays locked cannot be migrated";
        } catch (const VarnelError& e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("cannot be migrated from schema version 0 to %1").arg(laterVersion())))
                << e.what();
        }
    }
    EXPECT_EQ(userVersion(db), 0);
    EXPECT_EQ(schemaShape(db), shape);
}

} // namespace
