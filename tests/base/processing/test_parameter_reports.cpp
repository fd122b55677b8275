// Parameter reports: closing the configuration they confirm, unsolicited
// values, the typed copy into the realtime row, and the user-IP result frame.
#include "ProcessingFixture.h"

#include "settings/UriTable.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QVariant null;

struct Pending {
    const char* productId;
    const char* uri;
    const char* colName;
    const char* val;
    const char* status;
    QVariant endTime;
};

struct ConfigCase {
    const char* name;
    bool hasRealtimeRow;
    std::vector<Pending> pending;
    const char* productId;
    const char* uri;
    QVariant val;
    std::vector<const char*> statusesAfter; // of the pending entries, in id order
    std::vector<const char*> autoLog;       // values logged as unsolicited
    Fields expectRealtime;                  // column -> value after the report
    QByteArray frame;                       // "i0" result frame; empty: none
    const char* logContains = nullptr;
};

std::ostream& operator<<(std::ostream& os, const ConfigCase& c)
{
    return os << c.name;
}

const QByteArray kHead = QByteArray::fromHex("40023800b26930ff");

// A 27-byte text field as the instrument fills it.
QString zeroPadded(const char* text, int width = 27)
{
    QString t = QString::fromUtf8(text);
    return t + QString(width - t.size(), QChar(0));
}

const ConfigCase kCases[] = {
    // clang-format off
    {"i0_done", true, {{"201001", "i0", "userips", "10.0.0.1", "1", null}}, "201001", "i0", 1, {"3"}, {},
     {{"userips", null}}, kHead + QByteArray::fromHex("000003e901")},
    {"i0_failed", true, {{"201001", "i0", "userips", "10.0.0.1", "1", null}}, "201001", "i0", 0, {"7"}, {},
     {{"userips", null}}, kHead + QByteArray::fromHex("000003e900")},
    {"i0_other_entries_untouched", true,
     {{"201001", "i0", "userips", "a", "3", 1600000000}, {"201002", "i0", "userips", "b", "1", null},
      {"201001", "i1", "myips", "c", "1", null}, {"201001", "i0", "userips", "d", "1", null}},
     "201001", "i0", 1, {"3", "1", "1", "3"}, {}, {}, kHead + QByteArray::fromHex("000003e901")},
    {"i0_without_pending_still_reports", false, {}, "202001234567", "i0", 1, {}, {}, {},
     kHead + QByteArray::fromHex("77486a8701")},

    {"matching_value_closes_every_pending_of_uri", true,
     {{"201001", "s0", "dataup_interval", "600", "1", null}, {"201001", "s0", "dataup_interval", "300", "1", null}},
     "201001", "s0", 600, {"3", "3"}, {}, {{"dataup_interval", 600}}, {}},
    {"no_match_logs_unsolicited_value", true, {{"201001", "s0", "dataup_interval", "300", "1", null}}, "201001",
     "s0", 600, {"1"}, {"600"}, {{"dataup_interval", 600}}, {}},
    {"text_comparison_is_exact", true, {{"201001", "p3", "pressure_stand_full", "1.50", "1", null}}, "201001",
     "p3", "1.5", {"1"}, {"1.5"}, {{"pressure_stand_full", 1.5}}, {}},
    {"blanks_around_value_ignored", true, {{"201001", "l6", "liquid_alarm", "10,90", "1", null}}, "201001", "l6",
     " 10,90 ", {"3"}, {}, {{"liquid_alarm", "10,90"}}, {}},
    {"other_instrument_and_closed_entries_untouched", true,
     {{"201002", "s0", "dataup_interval", "600", "1", null}, {"201001", "s0", "dataup_interval", "600", "7", 5}},
     "201001", "s0", 600, {"1", "7"}, {"600"}, {{"dataup_interval", 600}}, {}},
    {"zero_padded_text_matches_its_pending_value", true, {{"201001", "k1", "config_tamsik", "abc 12", "1", null}},
     "201001", "k1", zeroPadded("abc 12"), {"3"}, {}, {{"config_tamsik", "abc 12"}}, {}},
    {"zero_padded_text_logged_without_padding", true, {}, "201001", "k1", zeroPadded("xyz"), {}, {"xyz"},
     {{"config_tamsik", "xyz"}}, {}},
    {"float_column_rounded_to_three_places", true, {}, "201001", "m1", "1.23456", {}, {"1.23456"},
     {{"user_density", 1.235}}, {}},
    {"float_rounding_of_the_exact_double", true, {}, "201001", "m1", "0.1235", {}, {"0.1235"},
     {{"user_density", 0.123}}, {}},
    {"float_value_not_a_number", true, {{"201001", "m1", "user_density", "abc", "1", null}}, "201001", "m1", "abc",
     {"3"}, {}, {{"user_density", 0.8}}, {}, "abc"},
    {"int_column_whole_number", true, {}, "201001", "v1", 5000, {}, {"5000"}, {{"nominal_volume", 5000}}, {}},
    {"int_column_decimal_report", true, {}, "201001", "d2", 100.5, {}, {"100.5"}, {{"diffpressure_stand", 100.5}},
     // clang-format on
     {}},
};

class ParameterReportTable : public ProcessingFixture, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ParameterReportTable, ClosesLogsAndCopies)
{
    const ConfigCase& c = GetParam();
    const QString pid = QString::fromLatin1(c.productId);
    if (c.hasRealtimeRow)
        insertRealtime(pid, {{"user_density", 0.8}, {"dataup_interval", 3600}});
    for (const Pending& p : c.pending)
        db.query(QStringLiteral("INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                                "create_time, end_time, creator_id) VALUES (0, ?, ?, ?, ?, ?, ?, ?, 0)"),
                 {p.productId, p.uri, p.colName, p.val, p.status, T0 - 100, p.endTime});

    const UriColumn* column = findUriColumn(QString::fromLatin1(c.uri));
    ASSERT_NE(column, nullptr);
    que.put(ParameterValueReport{QString::fromLatin1(c.uri), pid, c.val});
    thread->handleDictToDb();

    const RecordList entries = db.query(QStringLiteral("SELECT status, end_time FROM device_config_log ORDER BY id"));
    ASSERT_EQ(entries.size(), int(c.statusesAfter.size()));
    for (int i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].value(QStringLiteral("status")).toString(), QString::fromLatin1(c.statusesAfter[i]));
        const bool wasOpen = c.pending[i].endTime.isNull() && qstrcmp(c.pending[i].status, "1") == 0;
        const bool closedNow = wasOpen && qstrcmp(c.statusesAfter[i], "1") != 0;
        if (closedNow) {
            EXPECT_TRUE(same("end_time", entries[i].value(QStringLiteral("end_time")), T0));
        } else if (wasOpen) {
            EXPECT_TRUE(entries[i].value(QStringLiteral("end_time")).isNull());
        }
    }

    const RecordList logged = db.query(
        QStringLiteral("SELECT product_id, uri, val, create_time FROM device_auto_log ORDER BY rowid"));
    ASSERT_EQ(logged.size(), int(c.autoLog.size()));
    for (int i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].value(QStringLiteral("val")).toString(), QString::fromLatin1(c.autoLog[i]));
        EXPECT_EQ(logged[i].value(QStringLiteral("uri")).toString(), QString::fromLatin1(c.uri));
        EXPECT_EQ(logged[i].value(QStringLiteral("product_id")).toString(), pid);
        EXPECT_TRUE(same("create_time", logged[i].value(QStringLiteral("create_time")), T0));
    }

    const Record rt = realtime(pid);
    EXPECT_EQ(rt.isEmpty(), !c.hasRealtimeRow) << "a parameter report never creates a realtime row";
    for (const auto& [col, expected] : c.expectRealtime)
        EXPECT_TRUE(same(col, rt.value(QString::fromLatin1(col)), expected));

    if (c.frame.isEmpty()) {
        EXPECT_TRUE(gateway->forwards().isEmpty());
    } else {
        ASSERT_EQ(gateway->forwards().size(), 1);
        EXPECT_EQ(gateway->forwards()[0].toHex(), c.frame.toHex());
        EXPECT_EQ(gateway->forwardConfigs()[0], nullptr);
    }
    if (c.logContains) {
        EXPECT_TRUE(capture.text().contains(QString::fromLatin1(c.logContains))) << capture.text().toStdString();
    } else {
        EXPECT_TRUE(capture.empty()) << capture.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, ParameterReportTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

class ParameterReportColumns : public ProcessingFixture {};

// The column written is the one our own table gives for the URI (a report
// carries none).
TEST_F(ParameterReportColumns, ColumnComesFromTheUriTableNotTheReport)
{
    const QString pid = QStringLiteral("201001");
    insertRealtime(pid, {{"device_name", "Tank A"}});
    const ParameterValueReport item{QStringLiteral("p4"), pid, QStringLiteral("0.10,1.60")};
    thread->handleConfig(handleDataThread::lookupRealtimeRow(pid), item);
    const Record rt = realtime(pid);
    EXPECT_EQ(rt.value(QStringLiteral("pressure_alarm")).toString(), QStringLiteral("0.10,1.60"));
    EXPECT_EQ(rt.value(QStringLiteral("device_name")).toString(), QStringLiteral("Tank A"));
    EXPECT_TRUE(capture.empty()) << capture.text().toStdString();
}

TEST_F(ParameterReportColumns, UnknownUriStillRecordsTheValueButWritesNoColumn)
{
    const QString pid = QStringLiteral("201001");
    insertRealtime(pid, {});
    const ParameterValueReport item{QStringLiteral("zz"), pid, 5};
    thread->handleConfig(handleDataThread::lookupRealtimeRow(pid), item);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM device_auto_log WHERE uri = 'zz'")).toInt(), 1);
    EXPECT_TRUE(realtime(pid).value(QStringLiteral("device_name")).isNull());
    EXPECT_TRUE(capture.text().contains(QStringLiteral("zz")));
}

} // namespace
