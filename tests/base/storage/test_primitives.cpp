// The two primitives of DBUtil and SQLConn against a real database file.
#include <QFile>

#include "storage/DBUtil.h"
#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"
#include "StorageFixture.h"

namespace varnel::test {
namespace {

class PrimitivesTest : public StorageFixture {};

TEST_F(PrimitivesTest, BothClassesOpenTheProgramsDatabase)
{
    EXPECT_EQ(DBUtil::dbPath(), db.path());
    EXPECT_EQ(SQLConn::dbPath(), db.path());
}

TEST_F(PrimitivesTest, ValuesRoundTripWithTheirKinds)
{
    ASSERT_TRUE(db.exec("CREATE TABLE kinds (a, b, c, d, e)"));
    const QVariantList values{QVariant(qlonglong(-5000000000LL)), QVariant(2.5), QVariant(QStringLiteral("储罐")),
                              QVariant(QByteArray("\x00\x01", 2)), QVariant()};
    ASSERT_TRUE(DBUtil::insertOrUpdateOne("INSERT INTO kinds VALUES (?, ?, ?, ?, ?)", values));
    ASSERT_TRUE(SQLConn::insertOrUpdateOne("INSERT INTO kinds VALUES (?, ?, ?, ?, ?)",
                                           {int(7), float(0.5f), QStringLiteral(""), true, QVariant()}));

    const RecordList viaUtil = DBUtil::executeQuery("SELECT a, b, c, d, e AS alias FROM kinds ORDER BY rowid");
    const auto viaConn = SQLConn::executeQuery("SELECT a, b, c, d, e AS alias FROM kinds ORDER BY rowid");
    ASSERT_TRUE(viaConn.has_value());
    EXPECT_EQ(*viaConn, viaUtil);
    ASSERT_EQ(viaUtil.size(), 2);

    const Record& r = viaUtil.first();
    EXPECT_EQ(r.keys(), (QStringList{"a", "alias", "b", "c", "d"}));
    EXPECT_EQ(r.value("a").type(), QVariant::LongLong);
    EXPECT_EQ(r.value("a").toLongLong(), -5000000000LL);
    EXPECT_EQ(r.value("b").type(), QVariant::Double);
    EXPECT_EQ(r.value("c").type(), QVariant::String);
    EXPECT_EQ(r.value("c").toString(), QStringLiteral("储罐"));
    EXPECT_EQ(r.value("d").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_TRUE(r.value("alias").isNull());

    const Record& s = viaUtil.last();
    EXPECT_EQ(s.value("a").toLongLong(), 7);
    EXPECT_DOUBLE_EQ(s.value("b").toDouble(), 0.5);
    EXPECT_EQ(s.value("c").toString(), QString(""));
    EXPECT_FALSE(s.value("c").isNull());
    EXPECT_EQ(s.value("d").toLongLong(), 1);
}

// The exporter's switch: reads go on, a write fails without changing the file.
TEST_F(PrimitivesTest, ReadOnlyConnectionsRefuseWrites)
{
    ASSERT_TRUE(SQLConn::insertOrUpdateOne("INSERT INTO realtime_data (product_id) VALUES ('2012')"));
    storage::setReadOnly(true);
    const bool wrote = SQLConn::insertOrUpdateOne("INSERT INTO realtime_data (product_id) VALUES ('2013')");
    const auto rows = SQLConn::executeQuery("SELECT product_id FROM realtime_data");
    storage::setReadOnly(false);
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(logLines().join("\n").contains("readonly")) << logLines().join("\n").toStdString();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM realtime_data").toInt(), 1);
    EXPECT_TRUE(SQLConn::insertOrUpdateOne("INSERT INTO realtime_data (product_id) VALUES ('2013')"));
}

TEST_F(PrimitivesTest, ValuesAreNeverPartOfTheStatement)
{
    const QString hostile = QStringLiteral("x'); DROP TABLE his_data; --");
    ASSERT_TRUE(DBUtil::insertOrUpdateOne("INSERT INTO device_auto_log (product_id, val) VALUES (?, ?)",
                                          {QStringLiteral("2012"), hostile}));
    EXPECT_EQ(db.scalar("SELECT val FROM device_auto_log").toString(), hostile);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'his_data'").toInt(), 1);
}

TEST_F(PrimitivesTest, MatchingNothingIsAnEmptyResultNotAFailure)
{
    EXPECT_TRUE(DBUtil::executeQuery("SELECT * FROM his_data WHERE id = ?", {1}).isEmpty());
    const auto rows = SQLConn::executeQuery("SELECT * FROM his_data WHERE id = ?", {1});
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->isEmpty());
    EXPECT_TRUE(DBUtil::insertOrUpdateOne("DELETE FROM his_data WHERE id = ?", {42}));
    EXPECT_TRUE(SQLConn::insertOrUpdateOne("UPDATE realtime_data SET signal = 1 WHERE product_id = ?", {"2099"}));
    EXPECT_EQ(logLineCount(), 0);
}

struct FailingStatement {
    const char* name;
    const char* sql;
    QVariantList binds;
};

class PrimitiveFailures : public StorageFixture, public ::testing::WithParamInterface<FailingStatement> {};

TEST_P(PrimitiveFailures, AreLoggedAndGiveTheFailureResult)
{
    const FailingStatement& c = GetParam();
    const QString sql = QString::fromUtf8(c.sql);

    EXPECT_TRUE(DBUtil::executeQuery(sql, c.binds).isEmpty());
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("DBUtil.cpp")) << lines[1].toStdString();
    bool isNumber = false;
    lines[2].toInt(&isNumber);
    EXPECT_TRUE(isNumber) << lines[2].toStdString();

    EXPECT_FALSE(SQLConn::executeQuery(sql, c.binds).has_value());
    EXPECT_EQ(logLineCount(), 6);
    EXPECT_TRUE(logLines()[4].endsWith("SQLConn.cpp"));

    EXPECT_FALSE(SQLConn::insertOrUpdateOne(sql, c.binds));
    EXPECT_EQ(logLineCount(), 9);

    // DBUtil's write adds the statement and its values.
    EXPECT_FALSE(DBUtil::insertOrUpdateOne(sql, c.binds));
    lines = logLines();
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[12].contains(sql)) << lines[12].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Storage, PrimitiveFailures,
    ::testing::Values(FailingStatement{"MissingTable", "SELECT * FROM no_such_table", {}},
                      FailingStatement{"MissingColumn", "SELECT no_such_column FROM his_data", {}},
                      FailingStatement{"Syntax", "SELEC 1", {}},
                      FailingStatement{"TooFewValues", "SELECT * FROM his_data WHERE id = ? AND time = ?", {1}},
                      FailingStatement{"TooManyValues", "SELECT * FROM his_data WHERE id = ?", {1, 2}},
                      FailingStatement{"Constraint", "INSERT INTO rowdata_send (content) VALUES (?)", {QVariant()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrimitivesTest, ASecondStatementInTheTextIsRefusedNotRun)
{
    EXPECT_FALSE(DBUtil::insertOrUpdateOne(
        "INSERT INTO device_auto_log (val) VALUES ('a'); INSERT INTO device_auto_log (val) VALUES ('b')"));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log").toInt(), 0);
}

TEST_F(PrimitivesTest, AFailedWriteLeavesTheTableAsItWas)
{
    db.exec("INSERT INTO realtime_data (product_id, signal) VALUES ('2001', 5)");
    EXPECT_FALSE(DBUtil::insertOrUpdateOne("UPDATE realtime_data SET product_id = NULL WHERE product_id = '2001'"));
    EXPECT_EQ(db.scalar("SELECT signal FROM realtime_data WHERE product_id = '2001'").toInt(), 5);
}

TEST_F(PrimitivesTest, AMissingDatabaseFileIsAFailureAndIsNotCreated)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(db.path() + suffix);
    EXPECT_TRUE(DBUtil::executeQuery("SELECT 1").isEmpty());
    EXPECT_FALSE(SQLConn::executeQuery("SELECT 1").has_value());
    EXPECT_FALSE(DBUtil::insertOrUpdateOne("CREATE TABLE t (a)"));
    EXPECT_FALSE(QFile::exists(db.path()));
    EXPECT_EQ(logLineCount(), 3 + 3 + 4);
}

} // namespace
} // namespace varnel::test
