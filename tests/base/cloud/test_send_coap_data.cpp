// Forwarding one datagram to the test cloud and acting on its reply.
#include <QFile>

#include "CloudLinkFixture.h"
#include "cloud/SendCoapDataThread.h"
#include "common/Hex.h"

namespace varnel::test {
namespace {

class ForwardTest : public CloudLinkTest {
protected:
    // Short reply wait where the test does not hinge on the real 2 seconds.
    bool forward(const QByteArray& bytes, int timeoutMs = 500, ErrorLog* log = nullptr, Settings* config = nullptr)
    {
        SendCoapDataThread::Options o;
        o.replyTimeoutMs = timeoutMs;
        o.clock = &clock;
        SendCoapDataThread t(bytes, log ? log : errlog.get(), config, o);
        t.run();
        return t.sent();
    }

    RecordList stored() const { return db->query(QStringLiteral("SELECT * FROM rowdata_send ORDER BY id")); }
    RecordList entries() const
    {
        return db->query(
            QStringLiteral("SELECT cloud_id, product_id, uri, col_name, val, status, create_time, "
                           "end_time, creator_id FROM device_config_log ORDER BY id"));
    }
    void addEntry(qlonglong cloudId, const QString& pid, const QString& status, const QVariant& endTime = {})
    {
        db->query(QStringLiteral(
                      "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                      "create_time, end_time, creator_id) VALUES (?, ?, 's0', 'dataup_interval', '30', ?, 1, ?, 0)"),
                  {cloudId, pid, status, endTime});
    }
};

TEST_F(ForwardTest, SilentCloudLeavesTheDatagramForResendAfterTwoSeconds)
{
    startCloud(coapOnly(QStringLiteral("05 silence\n")));
    const QByteArray report = telemetryDatagram(12345678, 0x1234);
    EXPECT_FALSE(forward(report, 2000));

    const RecordList rows = stored();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["content"].toString(), toHex(report));
    EXPECT_EQ(rows[0]["content"].toString().size(), 128);
    EXPECT_EQ(rows[0]["is_send"].toString(), QStringLiteral("N"));
    EXPECT_EQ(rows[0]["res"].toString(), QString());
    EXPECT_EQ(rows[0]["create_time"].toLongLong(), kNow);
    EXPECT_EQ(rows[0]["send_time"].toLongLong(), kNow);

    // The time-out, then the datagram as hex on a line of its own.
    const QStringList lines = errorLogLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].contains(QStringLiteral("SendCoapDataThread.cpp [line:")));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("] - timed out")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" - ") + toHex(report)));
    EXPECT_EQ(cloud->received(), QStringList{toHex(report)});
}

struct ReplyCase {
    const char* name;
    const char* rules;
    bool delivered; // no rowdata_send row
    int queued;     // device_config_log rows afterwards
    bool failureLogged;
};
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForwardReplyTest : public ForwardTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ForwardReplyTest, ReplyDecidesWhatIsKept)
{
    const ReplyCase& c = GetParam();
    startCloud(coapOnly(QString::fromUtf8(c.rules)));
    EXPECT_EQ(forward(telemetryDatagram(1, 7)), c.delivered);
    EXPECT_EQ(stored().size(), c.delivered ? 0 : 1);
    EXPECT_EQ(entries().size(), c.queued);
    EXPECT_EQ(errorLogText().contains(QStringLiteral("SendCoapDataThread.cpp [line:")), c.failureLogged)
        << errorLogText().toStdString();
}

const ReplyCase kReplyCases[] = {
    {"NotAcceptableCountsAsDelivered", "05 not-acceptable", true, 0, false},
    {"ChangedCountsAsDelivered", "05 changed", true, 0, false},
    {"ContentWithoutMarker", "05 content", true, 0, false},
    // An 0xFF inside the message id is not the marker.
    {"MarkerOnlyFromOffsetFour", "05 raw 6045ff01", true, 0, false},
    {"PayloadNotALiteral", "05 content-list __import__('os').system('true')", false, 0, true},
    {"PayloadADictNotAList", "05 content-list {'id': 1}", false, 0, true},
    {"EmptyPayloadAfterMarker", "05 content-hex ", false, 0, true},
    {"InvalidUtf8Payload", "05 content-hex 5b27ff275d", false, 0, true},
    // The first entry is queued, the second lacks 'val': stored for resend, first stays.
    {"EntryWithoutKeyKeepsEarlierOnes",
     "05 content-list [{'id': 11, 'product_id': '2000000001', 'uri': 's0', 'param': 'dataup_interval', 'val': '30'},"
     " {'id': 12, 'product_id': '2000000001', 'uri': 's1', 'param': 'report_punctually'}]",
     false, 1, true},
    {"EntryThatIsNotARecord", "05 content-list [1, 2]", false, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Replies, ForwardReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForwardTest, ProductIdReplyClosesOnlyOpenCloudEntriesOfThatInstrument)
{
    startCloud(coapOnly(QStringLiteral("05 content-pid 202000000001\n")));
    const QString pid = QStringLiteral("202000000001");
    addEntry(5, pid, QStringLiteral("1"));                // cloud, pending
    addEntry(6, pid, QStringLiteral("2"));                // cloud, sent
    addEntry(0, pid, QStringLiteral("1"));                // local
    addEntry(7, pid, QStringLiteral("3"), qlonglong(42)); // cloud, confirmed
    addEntry(8, QStringLiteral("202000000002"), QStringLiteral("1"));
    addEntry(9, pid, QStringLiteral("7")); // cloud, cancelled

    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));

    struct Expect {
        qlonglong cloudId;
        const char* status;
        QVariant endTime;
    };
    const Expect expected[] = {
        {5, "server", kNow}, {6, "server", kNow}, {0, "1", {}}, {7, "3", qlonglong(42)}, {8, "1", {}}, {9, "7", {}},
    };
    const RecordList rows = entries();
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].cloudId);
        EXPECT_EQ(rows[i]["cloud_id"].toLongLong(), expected[i].cloudId);
        EXPECT_EQ(rows[i]["status"].toString(), QString::fromLatin1(expected[i].status));
        EXPECT_EQ(rows[i]["end_time"].isNull(), expected[i].endTime.isNull());
        if (!expected[i].endTime.isNull()) {
            EXPECT_EQ(rows[i]["end_time"].toLongLong(), expected[i].endTime.toLongLong());
        }
    }
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ForwardTest, EntryListIsQueuedOnceEvenWhenTheReplyComesTwice)
{
    startCloud(
        coapOnly(QStringLiteral("05 content-list [{'id': 31, 'product_id': '2000000001', 'uri': ' s0 ', "
                                "'param': 'dataup_interval ', 'val': ' 3 0'}, {\"id\": 32, \"product_id\": 2000000002, "
                                "\"uri\": \"l6\", \"param\": \"liquid_alarm\", \"val\": \"10, 90\",},]\n")));
    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));
    clock.advanceSeconds(10);
    EXPECT_TRUE(forward(telemetryDatagram(1, 2)));

    const RecordList rows = entries();
    ASSERT_EQ(rows.size(), 2);
    const Record first{{"cloud_id", 31},      {"product_id", "2000000001"},
                       {"uri", "s0"},         {"col_name", "dataup_interval"},
                       {"val", "30"},         {"status", "1"},
                       {"create_time", kNow}, {"end_time", QVariant()},
                       {"creator_id", 1}};
    for (auto it = first.begin(); it != first.end(); ++it)
        EXPECT_EQ(rows[0][it.key()].toString(), it.value().toString()) << it.key().toStdString();
    EXPECT_EQ(rows[1]["product_id"].toString(), QStringLiteral("2000000002"));
    EXPECT_EQ(rows[1]["val"].toString(), QStringLiteral("10,90"));
    EXPECT_EQ(rows[1]["create_time"].toLongLong(), kNow);
    EXPECT_TRUE(stored().isEmpty());
}

// A cloud entry waits in the text the instrument's report will give, or that
// report could never close it.
TEST_F(ForwardTest, CloudEntryIsStoredAsItsReportWillReadIt)
{
    startCloud(coapOnly(QStringLiteral(
        "05 content-list [{'id': 71, 'product_id': '2000000001', 'uri': 'p4', 'param': 'pressure_alarm', "
        "'val': '1.5,2'}, {'id': 72, 'product_id': '2000000001', 'uri': 's0', 'param': 'dataup_interval', "
        "'val': 'abc'}]\n")));
    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));
    const RecordList rows = entries();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["val"].toString(), QStringLiteral("1.50,2.00"));
    EXPECT_EQ(rows[1]["val"].toString(), QStringLiteral("abc")); // kept as it came; never encodable
}

// Replies of other CoAP stacks: a token and options come before the payload,
// and 0xFF inside them is not the payload marker.
TEST_F(ForwardTest, ContentIsReadPastTokenAndOptions)
{
    const QByteArray list =
        "[{'id': 61, 'product_id': '2000000001', 'uri': 's0', 'param': 'dataup_interval', 'val': '30'}]";
    struct Case {
        const char* name;
        QByteArray reply;
        int queued;
        int closed;
    };
    const Case cases[] = {
        {"MaxAge255", QByteArray::fromHex("60450007d101ffff") + list, 1, 0},
        {"ContentFormat255AndETag", QByteArray::fromHex("60450007c1ff41ffff") + list, 1, 0},
        {"TokenHoldingFF", QByteArray::fromHex("62450007ff01ff") + "202000000001", 0, 1},
        {"LongOptionBeforeTheList", QByteArray::fromHex("60450007bd05") + QByteArray(18, '\xff') + "\xff" + list, 1, 0},
    };
    startCloud(coapOnly(QString()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->query(QStringLiteral("DELETE FROM device_config_log"));
        addEntry(5, QStringLiteral("202000000001"), QStringLiteral("1"));
        cloud->setScript(QStringLiteral("05 raw %1\n").arg(QString::fromLatin1(c.reply.toHex())));
        EXPECT_TRUE(forward(telemetryDatagram(1, 7)));
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM device_config_log WHERE cloud_id = 61")).toInt(),
                  c.queued);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM device_config_log WHERE status = 'server'")).toInt(),
                  c.closed);
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(errorLogText(), QString());
}

TEST_F(ForwardTest, ReplyFromAnotherPortIsIgnored)
{
    // The forged reply arrives first; only the cloud's own 4.06 may count.
    startCloud(
        coapOnly(QStringLiteral("05 spoof content-list [{'id': 41, 'product_id': '2000000001', 'uri': '01', "
                                "'param': 'restart', 'val': '1'}]\n05 not-acceptable\n")));
    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(stored().isEmpty());

    // Only a forged reply: nothing came from the cloud.
    cloud->setScript(QStringLiteral("05 spoof changed\n"));
    EXPECT_FALSE(forward(telemetryDatagram(1, 2), 300));
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(ForwardTest, ClosedCloudPortIsAFailureKeptForResend)
{
    startCloud(coapOnly(QString()));
    cloud->stop(); // the settings still name its port, now closed
    EXPECT_FALSE(forward(telemetryDatagram(1, 1)));
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(ForwardTest, WithoutErrorLogNothingIsLoggedAndTheReplyIsStillHandled)
{
    startCloud(
        coapOnly(QStringLiteral("05 content-list [{'id': 51, 'product_id': 'ffffffffffff', 'uri': 'u0', "
                                "'param': 'pelmar_back', 'val': '9.9.9'}]\n")));
    SendCoapDataThread::Options o;
    o.clock = &clock;
    SendCoapDataThread t(telemetryDatagram(1, 1), nullptr, nullptr, o);
    t.run();
    EXPECT_TRUE(t.sent());
    EXPECT_EQ(entries().size(), 1);
    EXPECT_EQ(errorLogText(), QString());
}

class UpgradeNoticeTest : public ForwardTest {
protected:
    QString notice(const QString& machex, const QString& version) const
    {
        return QStringLiteral(
                   "05 content-list [{'id': 61, 'product_id': '2000000001', 'uri': 's0', "
                   "'param': 'dataup_interval', 'val': '30'}, {'id': 62, 'product_id': '%1', "
                   "'uri': 'u0', 'param': 'pelmar_back', 'val': '%2'}]\n")
            .arg(machex, version);
    }
    QString settingsFile() const { return QString::fromUtf8(dir.read(QStringLiteral("/conf/config.ini"))); }
};

TEST_F(UpgradeNoticeTest, NewVersionForThisGatewayUpdatesSettingsAndFetchesTheAddress)
{
    startCloud({true, notice(kMachex, QStringLiteral("2.1.0")), "{}",
                QStringLiteral("https://downloads.example/pkg-{version}.zip")});
    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));

    const auto reread = Settings::load(dir.file(QStringLiteral("/conf/config.ini")));
    EXPECT_EQ(reread->text(QStringLiteral("URL"), QStringLiteral("about_file")),
              QStringLiteral("static/image/about_update.png"));
    EXPECT_EQ(reread->text(QStringLiteral("GRADEUP"), QStringLiteral("to_version")), QStringLiteral("2.1.0"));
    EXPECT_EQ(reread->text(QStringLiteral("GRADEUP"), QStringLiteral("version_file_url")),
              QStringLiteral("https://downloads.example/pkg-2.1.0.zip"));
    // The shared object saw the same changes (no private copy).
    EXPECT_EQ(settings->text(QStringLiteral("GRADEUP"), QStringLiteral("to_version")), QStringLiteral("2.1.0"));

    const RecordList rows = entries();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]["col_name"].toString(), QStringLiteral("pelmar_back"));
    EXPECT_EQ(rows[1]["product_id"].toString(), kMachex);
    EXPECT_EQ(rows[1]["status"].toString(), QStringLiteral("1"));

    const QStringList requests = cloud->httpRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith(QStringLiteral("POST /repeaterapp/getupfileurl ")));
}

TEST_F(UpgradeNoticeTest, NoAddressLeavesTheDownloadAddressUnset)
{
    startCloud({true, notice(kMachex, QStringLiteral("2.1.0")), "{}", QString()});
    EXPECT_TRUE(forward(telemetryDatagram(1, 1)));
    const auto reread = Settings::load(dir.file(QStringLiteral("/conf/config.ini")));
    EXPECT_EQ(reread->text(QStringLiteral("GRADEUP"), QStringLiteral("to_version")), QStringLiteral("2.1.0"));
    EXPECT_FALSE(reread->hasKey(QStringLiteral("GRADEUP"), QStringLiteral("version_file_url")));
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(UpgradeNoticeTest, SameVersionOrOtherGatewayOnlyLogsAndQueues)
{
    struct Case {
        QString machex;
        QString version;
        QString logged;
    };
    const Case cases[] = {
        {kMachex, kVersion,
         QStringLiteral(" - \n") + QString(10, QLatin1Char('\t')) +
             QStringLiteral("the server config the same version:2.0.0 \n")},
        {QStringLiteral("0000000000aa"), QStringLiteral("2.1.0"),
         QStringLiteral(" - the different server config machex：0000000000aa ,the pc machex:a1b2c3d4e5f6\n") +
             QString(9, QLatin1Char('\t')) + QLatin1Char('\n')},
    };
    startCloud({true, QString(), "{}", QStringLiteral("https://downloads.example/x")});
    const QString before = settingsFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machex.toStdString());
        db->exec(QStringLiteral("DELETE FROM device_config_log"));
        cloud->setScript(notice(c.machex, c.version));
        EXPECT_TRUE(forward(telemetryDatagram(1, 1)));
        EXPECT_TRUE(errorLogText().contains(c.logged)) << errorLogText().toStdString();
        EXPECT_EQ(entries().size(), 2);
    }
    EXPECT_EQ(settingsFile(), before);
    EXPECT_TRUE(cloud->httpRequests().isEmpty());
}

} // namespace
} // namespace varnel::test
