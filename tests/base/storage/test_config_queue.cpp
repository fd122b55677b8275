// The configuration queue: choice, encoding, restart handling, queueing and
// cancelling, and the cloud send bookkeeping.
#include "storage/DBSqlHandle.h"
#include "StorageFixture.h"

namespace varnel::test {
namespace {

class ConfigQueueTest : public StorageFixture {
protected:
    qlonglong queue(const QString& productId, const QString& uri, const QString& colName, const QString& val,
                    qlonglong cloudId = 0)
    {
        db.query(
            "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
            "creator_id) VALUES (?, ?, ?, ?, ?, '1', ?, ?)",
            {cloudId, productId, uri, colName, val, kNow - 1000, cloudId > 0 ? 1 : 0});
        return db.scalar("SELECT max(id) FROM device_config_log").toLongLong();
    }
    Record entry(qlonglong id)
    {
        const RecordList rows = db.query("SELECT * FROM device_config_log WHERE id = ?", {id});
        return rows.isEmpty() ? Record{} : rows.first();
    }
    static QString hex(const std::optional<DownConfig>& config)
    {
        return config ? QString::fromLatin1(config->bytes.toHex(' ')) : QStringLiteral("(nothing)");
    }
};

struct EncodingCase {
    const char* name;
    const char* uri;
    const char* colName;
    const char* val;
    const char* expected; // hex with spaces, or nullptr for nothing
};

class EncodingTest : public ConfigQueueTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, PendingValueBecomesConfigurationBytes)
{
    const EncodingCase& c = GetParam();
    const qlonglong id = queue("2012", c.uri, c.colName, QString::fromUtf8(c.val));
    const auto bytes = DBSqlHandle::getDownConfig("2012");
    EXPECT_EQ(hex(bytes), c.expected ? QString(c.expected) : QString("(nothing)"));
    if (!c.expected) {
        EXPECT_EQ(logLineCount(), 3) << logLines().join("\n").toStdString();
    }
    // Delivery alone never closes an entry.
    EXPECT_EQ(entry(id).value("status").toString(), "1");
    EXPECT_TRUE(entry(id).value("end_time").isNull());
}

// The pages refuse exactly what the queue could never deliver.
TEST_P(EncodingTest, ValueIsRefusedBeforeQueueingExactlyWhenItCannotBeEncoded)
{
    const EncodingCase& c = GetParam();
    const std::optional<QString> problem = DBSqlHandle::configValueProblem(c.uri, QString::fromUtf8(c.val));
    const bool deliverable = c.expected && QByteArray(c.expected).size() > QByteArray("00 00 00 00").size();
    EXPECT_EQ(!problem.has_value(), deliverable) << (problem ? problem->toStdString() : "encodable");
    EXPECT_EQ(logLineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Storage, EncodingTest,
    ::testing::Values(
        EncodingCase{"IntervalAs16Bit", "s0", "dataup_interval", "3600", "73 30 00 00 0e 10"},
        EncodingCase{"SurroundingBlanksTrimmed", "s0", "dataup_interval", " 60 ", "73 30 00 00 00 3c"},
        EncodingCase{"SignAllowed", "s1", "report_punctually", "+1", "73 31 00 00 01"},
        EncodingCase{"ByteOutOfRange", "s1", "report_punctually", "256", nullptr},
        EncodingCase{"NegativeUnsigned", "s0", "dataup_interval", "-1", nullptr},
        EncodingCase{"NotANumber", "s0", "dataup_interval", "abc", nullptr},
        EncodingCase{"FractionForWholeNumber", "s0", "dataup_interval", "60.5", nullptr},
        EncodingCase{"EmptyValue", "s0", "dataup_interval", "  ", nullptr},
        EncodingCase{"Unsigned32Max", "v1", "nominal_volume", "4294967295", "76 31 00 00 ff ff ff ff"},
        EncodingCase{"Unsigned32Overflow", "v1", "nominal_volume", "4294967296", nullptr},
        EncodingCase{"Float", "m1", "user_density", "0.45", "6d 31 00 00 3e e6 66 66"},
        EncodingCase{"FloatWithExponent", "m1", "user_density", "-1.5e2", "6d 31 00 00 c3 16 00 00"},
        EncodingCase{"FloatTooLarge", "m1", "user_density", "1e39", nullptr},
        EncodingCase{"FloatNotANumber", "m1", "user_density", "nan", nullptr},
        EncodingCase{"LevelPair", "l6", "liquid_alarm", "10,90", "6c 36 00 00 0a 5a"},
        EncodingCase{"LevelPairFraction", "l6", "liquid_alarm", "10.5,90", nullptr},
        EncodingCase{"LevelPairOutOfRange", "l6", "liquid_alarm", "10,256", nullptr},
        EncodingCase{"LevelPairOneValue", "l6", "liquid_alarm", "10", nullptr},
        EncodingCase{"ThreeCharUri", "p10", "out_pressure_stand", "1,2,65535", "70 31 30 00 00 01 00 02 ff ff"},
        EncodingCase{"CalibrationTriple", "p2", "pressure_stand", "100,200,300", "70 32 00 00 00 64 00 c8 01 2c"},
        EncodingCase{"CalibrationTripleTooMany", "p2", "pressure_stand", "1,2,3,4", nullptr},
        EncodingCase{"PressurePair", "p4", "pressure_alarm", "0.10,1.60", "70 34 00 00 3d cc cc cd 3f cc cc cd"},
        EncodingCase{"TemperaturePairSigned", "t4", "temperature_alarm", "-40,60", "74 34 00 00 ff d8 00 3c"},
        EncodingCase{"TemperaturePairOutOfRange", "t4", "temperature_alarm", "-32769,0", nullptr},
        EncodingCase{"TemperatureCalibration", "t2", "temperature_stand", "1,2,3,4",
                     "74 32 00 00 00 01 00 02 00 03 00 04"},
        EncodingCase{"CapacitanceTriple", "c1", "capacitance_stand", "1,2,3",
                     "63 31 00 00 3f 80 00 00 40 00 00 00 40 40 00 00"},
        EncodingCase{"CapacitanceTwoValues", "c1", "capacitance_stand", "1,2", nullptr},
        EncodingCase{"FiveCalibrationValues", "d3", "diffpressure_d3", "0,0,0,0,1",
                     "64 33 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3f 80 00 00"},
        EncodingCase{"TextAsUtf8", "i0", "userips", "10.0.0.1:5683",
                     "69 30 00 00 31 30 2e 30 2e 30 2e 31 3a 35 36 38 33"},
        EncodingCase{"FixedTextField", "k1", "config_tamsik", "abc", "6b 31 00 00 61 62 63"},
        EncodingCase{"FixedTextFieldTooLong", "k1", "config_tamsik", "0123456789012345678901234567", nullptr},
        EncodingCase{"UriWithoutCatalogueRow", "zz", "zz", "5", "7a 7a 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigQueueTest, NothingPendingGivesNothing)
{
    const qlonglong closed = queue("2012", "s0", "dataup_interval", "60");
    db.query("UPDATE device_config_log SET status = '3', end_time = 1 WHERE id = ?", {closed});
    queue("2013", "s0", "dataup_interval", "60");
    EXPECT_FALSE(DBSqlHandle::getDownConfig("2012").has_value());
    EXPECT_EQ(logLineCount(), 0);
}

TEST_F(ConfigQueueTest, OldestEntryGoesFirst)
{
    queue("2012", "s0", "dataup_interval", "60");
    queue("2012", "s1", "report_punctually", "1");
    EXPECT_EQ(hex(DBSqlHandle::getDownConfig("2012")), "73 30 00 00 00 3c");
}

// The entry is logged on one line whatever the cloud put in it: control
// characters (a NUL, a terminal escape, a line break) as escapes.
TEST_F(ConfigQueueTest, EntryThatCannotGoOutIsLoggedOnOneLine)
{
    const struct {
        const char* name;
        QString uri, colName, val;
        QString expected; // the end of the first log line
    } cases[] = {
        {"UriOfWrongLength", "abcd", "x", "1",
         "getDownConfig(2012) coninfo:{'uri': 'abcd', 'val': '1', 'col_name': 'x', 'value_format': ''}"},
        {"ControlsInTheEntry", QString::fromLatin1("\x1b[2Jab", 6), QStringLiteral("x\ny"),
         QString::fromLatin1("1\0\x07", 3),
         "getDownConfig(2012) coninfo:{'uri': '\\x1b[2Jab', 'val': '1\\x00\\x07', 'col_name': 'x\\ny', "
         "'value_format': ''}"},
        {"ControlsInAValueThatCannotBeEncoded", "l6", "liquid_alarm", QString::fromLatin1("10\x1b[1m,90\0", 10),
         "getDownConfig(2012): entry {'uri': 'l6', 'val': '10\\x1b[1m,90\\x00', 'col_name': 'liquid_alarm', "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.query("DELETE FROM device_config_log");
        const int before = logLineCount();
        queue("2012", c.uri, c.colName, c.val);
        EXPECT_FALSE(DBSqlHandle::getDownConfig("2012").has_value());
        const QStringList lines = logLines().mid(before);
        ASSERT_GE(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(c.expected)) << lines[0].toStdString();
        for (const QString& l : lines)
            for (QChar ch : l)
                EXPECT_GE(ch.unicode(), 0x20) << "raw control character in " << l.toStdString();
    }
}

TEST_F(ConfigQueueTest, RestartGoesFirstIsClosedAndAnnouncedToTheCloud)
{
    const qlonglong p4 = queue("20305419896", "p4", "pressure_alarm", "0.1,1.6");
    const qlonglong restart = queue("20305419896", "01", "restart", "01");
    const qlonglong secondRestart = queue("20305419896", "01", "restart", "01");
    const qlonglong otherInstrument = queue("2012", "01", "restart", "01");

    const std::optional<DownConfig> handedOver = DBSqlHandle::getDownConfig("20305419896");
    EXPECT_EQ(hex(handedOver), "30 31 00 00 01");
    for (qlonglong id : {restart, secondRestart}) {
        EXPECT_EQ(entry(id).value("status").toString(), "3");
        EXPECT_EQ(entry(id).value("end_time").toLongLong(), kNow);
    }
    EXPECT_EQ(entry(otherInstrument).value("status").toString(), "1");
    EXPECT_EQ(entry(p4).value("status").toString(), "1");

    // The notice the link forwards: confirmable GET, message id 0x1111,
    // Uri-Path "00", payload the instrument number 305419896. Storage itself
    // sends nothing to the cloud.
    ASSERT_TRUE(handedOver.has_value());
    EXPECT_EQ(handedOver->cloudNotice.toHex(' '), QByteArray("40 01 11 11 b2 30 30 ff 12 34 56 78"));
    EXPECT_TRUE(gateway->forwards().isEmpty());

    // The next report gets the older entry, without a notice.
    const std::optional<DownConfig> next = DBSqlHandle::getDownConfig("20305419896");
    EXPECT_EQ(hex(next), "70 34 00 00 3d cc cc cd 3f cc cc cd");
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->cloudNotice.isEmpty());
}

TEST_F(ConfigQueueTest, EntryThatCannotBeEncodedIsPassedOverAndLoggedOnce)
{
    const qlonglong badPair = queue("2012", "l6", "liquid_alarm", "10.5,90");
    const qlonglong badUri = queue("2012", "abcd", "x", "1");
    queue("2012", "s0", "dataup_interval", "60");
    for (int report = 0; report < 3; ++report)
        EXPECT_EQ(hex(DBSqlHandle::getDownConfig("2012")), "73 30 00 00 00 3c");
    // Three lines for the value, one for the URI, at the first report only.
    EXPECT_EQ(logLineCount(), 4) << logLines().join("\n").toStdString();
    EXPECT_TRUE(logLines().join("\n").contains("10.5,90"));
    for (qlonglong id : {badPair, badUri}) {
        EXPECT_EQ(entry(id).value("status").toString(), "1");
        EXPECT_TRUE(entry(id).value("end_time").isNull());
    }

    // Replacing the bad value makes it deliverable in its turn.
    db.exec("UPDATE device_config_log SET status = '3', end_time = 1 WHERE col_name = 'dataup_interval'");
    ASSERT_TRUE(DBSqlHandle::inserConfigLog(
        {Record{{"product_id", "2012"}, {"uri", "l6"}, {"col_name", "liquid_alarm"}, {"val", "10,90"}}}));
    EXPECT_EQ(entry(badPair).value("status").toString(), "7");
    EXPECT_EQ(hex(DBSqlHandle::getDownConfig("2012")), "6c 36 00 00 0a 5a");
}

TEST_F(ConfigQueueTest, RestartThatCannotBeEncodedIsNeitherClosedNorAnnounced)
{
    const qlonglong restart = queue("2012", "01", "restart", "x");
    queue("2012", "s0", "dataup_interval", "60");
    const std::optional<DownConfig> config = DBSqlHandle::getDownConfig("2012");
    EXPECT_EQ(hex(config), "73 30 00 00 00 3c");
    EXPECT_EQ(entry(restart).value("status").toString(), "1");
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->cloudNotice.isEmpty());
}

// What is stored for a value is the text the instrument's report of it will
// carry, or no report could ever confirm the entry.
TEST_F(ConfigQueueTest, ValueIsQueuedInTheTextItsReportWillCarry)
{
    struct Case {
        const char* uri;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"s0", " +600 ", "600"},
        {"s8", "0127", "127"},
        {"l6", "010, 90", "10,90"},
        {"t4", "-20,+60", "-20,60"},
        {"p4", "1.5,2", "1.50,2.00"},
        {"p13", "1.50,2", "1.5,2.0"},
        {"m1", "1.23456789", "1.234568"},
        {"m1", "2", "2.0"},
        {"d2", "100", "100.0"},
        {"d2", "1.2", "1.2000000476837158"}, // reported unrounded
        {"c1", "12.34,56.78,0.05", "12.3,56.8,0.1"},
        {"d3", "1,2,3,4,0.12345", "1.0,2.0,3.0,4.0,0.123"},
        {"i1", " 10.0.0.5 ", "10.0.0.5"},
        {"01", "01", "01"},
        {"l6", "10.5,90", "10.5,90"}, // cannot be encoded: kept as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.typed);
        EXPECT_EQ(DBSqlHandle::queuedText(c.uri, c.typed), QString::fromUtf8(c.stored));
    }
    ASSERT_TRUE(DBSqlHandle::inserConfigLog(
        {Record{{"product_id", "2012"}, {"uri", "p4"}, {"col_name", "pressure_alarm"}, {"val", "1.5,2"}}}));
    EXPECT_EQ(db.scalar("SELECT val FROM device_config_log WHERE status = '1'").toString(), "1.50,2.00");
    EXPECT_EQ(logLineCount(), 0);
}

TEST_F(ConfigQueueTest, NewValueCancelsThePendingOneWhateverItsOrigin)
{
    const qlonglong fromCloud = queue("2012", "s0", "dataup_interval", "600", 77);
    const qlonglong otherParameter = queue("2012", "s1", "report_punctually", "1");
    const qlonglong otherInstrument = queue("2013", "s0", "dataup_interval", "600");
    clock.advanceSeconds(5);

    EXPECT_TRUE(DBSqlHandle::inserConfigLog(
        {Record{{"product_id", "2012"}, {"uri", "s0"}, {"col_name", "dataup_interval"}, {"val", 300}}}));

    EXPECT_EQ(entry(fromCloud).value("status").toString(), "7");
    EXPECT_EQ(entry(fromCloud).value("end_time").toLongLong(), kNow + 5);
    EXPECT_EQ(entry(otherParameter).value("status").toString(), "1");
    EXPECT_EQ(entry(otherInstrument).value("status").toString(), "1");

    const RecordList added = db.query("SELECT * FROM device_config_log WHERE id > ?", {otherInstrument});
    ASSERT_EQ(added.size(), 1);
    const Record expected{
        {"id", otherInstrument + 1},     {"cloud_id", 0LL},  {"product_id", "2012"}, {"uri", "s0"},
        {"col_name", "dataup_interval"}, {"val", "300"},     {"status", "1"},        {"create_time", kNow + 5},
        {"end_time", QVariant()},        {"creator_id", 0LL}};
    EXPECT_EQ(added.first(), expected);
}

TEST_F(ConfigQueueTest, InsertReportsTheLastEntry)
{
    const Record good{{"product_id", "2012"}, {"uri", "s1"}, {"col_name", "report_punctually"}, {"val", "1"}};
    const Record noValue{{"product_id", "2012"}, {"uri", "s0"}, {"col_name", "dataup_interval"}};
    struct Case {
        const char* name;
        RecordList entries;
        bool result;
        int stored;
    } cases[] = {
        {"Empty", {}, false, 0},
        {"LastFails", {good, noValue}, false, 1},
        {"FailureThenSuccess", {noValue, good}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM device_config_log");
        EXPECT_EQ(DBSqlHandle::inserConfigLog(c.entries), c.result);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM device_config_log WHERE status = '1'").toInt(), c.stored);
    }
}

TEST_F(ConfigQueueTest, CancelSucceedsWithNothingPendingAndFailsOnABrokenDatabase)
{
    EXPECT_TRUE(DBSqlHandle::cancelConfigLog("2012", "dataup_interval"));
    db.exec("DROP TABLE device_config_log");
    EXPECT_FALSE(DBSqlHandle::cancelConfigLog("2012", "dataup_interval"));
    EXPECT_FALSE(DBSqlHandle::inserConfigLog(
        {Record{{"product_id", "2012"}, {"uri", "s0"}, {"col_name", "dataup_interval"}, {"val", "60"}}}));
    EXPECT_FALSE(DBSqlHandle::getDownConfig("2012").has_value());
}

TEST_F(ConfigQueueTest, UnansweredDatagramIsKeptForResend)
{
    const QByteArray datagram = QByteArray::fromHex("5002ABCD") + QByteArray(60, '\xEE');
    DBSqlHandle::insertSendCloudRes(datagram, true);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM rowdata_send").toInt(), 0);

    DBSqlHandle::insertSendCloudRes(datagram, false);
    const RecordList rows = db.query("SELECT content, is_send, create_time, send_time, res FROM rowdata_send");
    ASSERT_EQ(rows.size(), 1);
    const Record expected{{"content", QString::fromLatin1(datagram.toHex())},
                          {"is_send", "N"},
                          {"create_time", kNow},
                          {"send_time", kNow},
                          {"res", ""}};
    EXPECT_EQ(rows.first(), expected);
    EXPECT_EQ(rows.first().value("content").toString().size(), 128);
    EXPECT_EQ(rows.first().value("content").toString(), rows.first().value("content").toString().toLower());
}

} // namespace
} // namespace varnel::test
