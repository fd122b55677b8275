// Resending stored datagrams to the test cloud.
#include "CloudLinkFixture.h"
#include "cloud/SendLoraDataHisThread.h"
#include "cloud/UdpExchange.h"
#include "common/Hex.h"

#include <memory>
#include <thread>

namespace varnel::test {
namespace {

class ResendTest : public CloudLinkTest {
protected:
    // One cycle; `random` gives the message numbers in turn (the last one repeats).
    SendLoraDataHisThread::Options options(QList<int> random = {427}, int timeoutMs = 500)
    {
        SendLoraDataHisThread::Options o;
        o.replyTimeoutMs = timeoutMs;
        auto next = std::make_shared<int>(0);
        o.random = [random, next] { return random.at(qMin((*next)++, random.size() - 1)); };
        return o;
    }
    int runCycle(int random = 427, int timeoutMs = 500) { return runCycle(options({random}, timeoutMs)); }
    int runCycle(const SendLoraDataHisThread::Options& o)
    {
        SendLoraDataHisThread t(errlog.get(), o);
        t.run();
        return t.exchanges();
    }
    qlonglong store(const QByteArray& datagram, const QString& res = QString())
    {
        db->query(QStringLiteral("INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                                 "VALUES (?, 'N', 1, 1, ?)"),
                  {toHex(datagram), res});
        return db->scalar(QStringLiteral("SELECT max(id) FROM rowdata_send")).toLongLong();
    }
    QMap<qlonglong, QString> resById() const
    {
        QMap<qlonglong, QString> out;
        for (const Record& r : db->query(QStringLiteral("SELECT id, res FROM rowdata_send")))
            out.insert(r["id"].toLongLong(), r["res"].toString());
        return out;
    }
    // What the cloud received in this cycle; a probe of our own marks the end,
    // so "nothing sent" is not mistaken for "not arrived yet".
    QStringList receivedUpToProbe()
    {
        const QByteArray probe = QByteArray::fromHex("4001ffffb27070ff");
        UdpExchange::exchange(QStringLiteral("127.0.0.1"), cloud->coapPort(), probe, 64, 1000);
        EXPECT_TRUE(cloud->waitForReceived(m_seen + 1));
        QStringList all = cloud->received();
        QStringList cycle = all.mid(m_seen);
        m_seen = all.size();
        EXPECT_EQ(cycle.takeLast(), toHex(probe));
        return cycle;
    }
    static QByteArray report(int n) { return telemetryDatagram(quint32(1000 + n), quint16(n), quint8(n)); }

    int m_seen = 0;
};

TEST_F(ResendTest, SevenReportsGoOutFiveNewestFirstThenTheRestInOneCycle)
{
    startCloud(coapOnly(QStringLiteral("06 changed\n")));
    for (int n = 1; n <= 7; ++n)
        store(report(n));

    EXPECT_EQ(runCycle(options({427, 9999})), 2);
    const QStringList sent = receivedUpToProbe();
    ASSERT_EQ(sent.size(), 2);
    const QByteArray combined = QByteArray::fromHex(sent[0].toLatin1());
    ASSERT_EQ(combined.size(), 288);
    EXPECT_EQ(combined.left(8), QByteArray::fromHex("40020427b23036ff"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(combined.mid(8 + 56 * i, 56), report(7 - i).mid(8)) << i;
    EXPECT_EQ(QByteArray::fromHex(sent[1].toLatin1()),
              QByteArray::fromHex("40029999b23036ff") + report(2).mid(8) + report(1).mid(8));
    EXPECT_TRUE(resById().isEmpty());
}

TEST_F(ResendTest, OneExchangeACycleSendsTheFiveNewest)
{
    startCloud(coapOnly(QStringLiteral("06 changed\n")));
    for (int n = 1; n <= 7; ++n)
        store(report(n));
    SendLoraDataHisThread::Options o = options();
    o.maxExchanges = 1;
    EXPECT_EQ(runCycle(o), 1);
    EXPECT_EQ(receivedUpToProbe().size(), 1);
    EXPECT_EQ(resById().keys(), (QList<qlonglong>{1, 2}));
}

TEST_F(ResendTest, OtherDatagramsGoAloneAsStoredOnceNoReportWaits)
{
    startCloud(coapOnly(QStringLiteral("* changed\n")));
    const QByteArray i0 = QByteArray::fromHex("40023800b26930ff00bc614e01");
    const QByteArray restart = QByteArray::fromHex("40011111b23030ff00bc614e");
    store(i0);
    store(restart, QStringLiteral("ERROR"));
    store(report(1));

    runCycle();
    // The report first, then the i0 frame byte for byte with its own message id.
    EXPECT_EQ(receivedUpToProbe(),
              (QStringList{toHex(QByteArray::fromHex("40020427b23036ff") + report(1).mid(8)), toHex(i0)}));
    EXPECT_EQ(resById().keys(), (QList<qlonglong>{2})); // the "ERROR" row stays, unsent
    runCycle();
    EXPECT_TRUE(receivedUpToProbe().isEmpty());
}

TEST_F(ResendTest, ACycleStopsAtItsExchangeLimitAndTheNextGoesOn)
{
    startCloud(coapOnly(QStringLiteral("* changed\n")));
    for (int n = 1; n <= 23; ++n)
        store(report(n));
    store(QByteArray::fromHex("40023800b26930ff00bc614e01")); // id 24
    SendLoraDataHisThread::Options o = options();
    o.maxExchanges = 3;

    EXPECT_EQ(runCycle(o), 3);
    EXPECT_EQ(receivedUpToProbe().size(), 3);
    EXPECT_EQ(resById().keys(), (QList<qlonglong>{1, 2, 3, 4, 5, 6, 7, 8, 24}));
    EXPECT_EQ(runCycle(o), 3); // five, three, then the i0 frame
    EXPECT_EQ(receivedUpToProbe().size(), 3);
    EXPECT_TRUE(resById().isEmpty());
}

TEST_F(ResendTest, ThreeThousandStoredReportsDrainInTwoCycles)
{
    startCloud(coapOnly(QStringLiteral("06 changed\n")));
    QString sql = QStringLiteral("BEGIN;");
    for (int n = 1; n <= 3000; ++n)
        sql += QStringLiteral("INSERT INTO rowdata_send (content, is_send, res) VALUES ('%1', 'N', '');")
                   .arg(toHex(report(n)));
    ASSERT_TRUE(db->exec(sql + QStringLiteral("COMMIT;")));
    EXPECT_EQ(runCycle(options()), SendLoraDataHisThread::Options{}.maxExchanges);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt(), 1500);
    EXPECT_EQ(runCycle(options()), 300);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt(), 0);
}

TEST_F(ResendTest, TheFirstUnansweredDatagramEndsTheCycle)
{
    // The newer i0 frame gets no answer; the older restart notice is not tried.
    startCloud(coapOnly(QStringLiteral("i0 silence\n00 changed\n")));
    const qlonglong restart = store(QByteArray::fromHex("40011111b23030ff00bc614e"));
    const qlonglong i0 = store(QByteArray::fromHex("40023800b26930ff00bc614e01"));
    EXPECT_EQ(runCycle(427, 200), 1);
    EXPECT_EQ(receivedUpToProbe().size(), 1);
    EXPECT_EQ(resById().value(i0), QStringLiteral("1"));
    EXPECT_EQ(resById().value(restart), QString());
}

TEST_F(ResendTest, ARejectedBatchEndsTheCycle)
{
    startCloud(coapOnly(QStringLiteral("06 not-acceptable\n")));
    for (int n = 1; n <= 12; ++n)
        store(report(n));
    EXPECT_EQ(runCycle(), 1);
    const QMap<qlonglong, QString> res = resById();
    EXPECT_EQ(res.size(), 12);
    for (qlonglong id = 1; id <= 12; ++id)
        EXPECT_EQ(res.value(id), id > 7 ? QStringLiteral("ERROR") : QString()) << id;
}

TEST_F(ResendTest, NothingStoredSendsNothing)
{
    startCloud(coapOnly(QString()));
    runCycle();
    EXPECT_TRUE(receivedUpToProbe().isEmpty());
}

struct ReplyCase {
    const char* name;
    const char* rule;
    bool deleted;
    const char* res; // when kept
};
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResendReplyTest : public ResendTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ResendReplyTest, ReplyDecidesTheBatch)
{
    const ReplyCase& c = GetParam();
    startCloud(coapOnly(QString::fromLatin1(c.rule)));
    const qlonglong a = store(report(1));
    const qlonglong b = store(report(2), QStringLiteral("4"));
    runCycle();
    if (c.deleted) {
        EXPECT_TRUE(resById().isEmpty());
    } else {
        EXPECT_EQ(resById().value(a), QString::fromLatin1(c.res));
        EXPECT_EQ(resById().value(b), QString::fromLatin1(c.res));
    }
}

const ReplyCase kReplies[] = {
    {"Changed", "06 changed", true, ""},
    {"Created", "06 created", true, ""},
    // A stock CoAP server answers a POST that made a resource 2.01, with Location-Path "06".
    {"CreatedWithLocation", "06 raw 60410427823036", true, ""},
    {"ChangedWithTokenAndOptions", "06 raw 6444042701020304c0d10eff", true, ""},
    {"ChangedAsConfirmable", "06 raw 40440427", false, "ERROR"},
    {"Content", "06 content-pid 202000000001", false, "ERROR"},
    {"NotAcceptable", "06 not-acceptable", false, "ERROR"},
    {"Garbage", "06 raw 00", false, "ERROR"},
};

INSTANTIATE_TEST_SUITE_P(Replies, ResendReplyTest, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResendTest, EachTimeoutCountsOneMore)
{
    startCloud(coapOnly(QStringLiteral("* silence\n")));
    const qlonglong id = store(QByteArray::fromHex("40023800b26930ff00bc614e01"));
    for (const char* expected : {"1", "2", "3"}) {
        runCycle(427, 200);
        EXPECT_EQ(resById().value(id), QString::fromLatin1(expected));
    }
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("SendLoraDataHisThread.cpp [line:")));
}

TEST_F(ResendTest, RowsThatAreNotHexAreGivenUpAloneAndTheRestGoes)
{
    startCloud(coapOnly(QStringLiteral("* changed\n")));
    const QString bad = toHex(report(1)).replace(10, 2, QStringLiteral("zz"));
    db->query(QStringLiteral("INSERT INTO rowdata_send (content, is_send, res) VALUES (?, 'N', '')"), {bad});  // 1
    store(report(2));                                                                                          // 2
    db->query(QStringLiteral("INSERT INTO rowdata_send (content, is_send, res) VALUES ('4002xyz', 'N', '')")); // 3
    store(report(4));                                                                                          // 4

    runCycle();
    EXPECT_EQ(receivedUpToProbe(),
              QStringList{toHex(QByteArray::fromHex("40020427b23036ff") + report(4).mid(8) + report(2).mid(8))});
    const QMap<qlonglong, QString> res = resById();
    EXPECT_EQ(res, (QMap<qlonglong, QString>{{1, QStringLiteral("ERROR")}, {3, QStringLiteral("ERROR")}}));
    const QString log = errorLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("stored datagram 1 is not hex text; marked ERROR"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("stored datagram 3 is not hex text; marked ERROR"))) << log.toStdString();
}

TEST_F(ResendTest, ARefusedDatagramCountsAsATimeOut)
{
    startCloud(coapOnly(QString()));
    cloud->stop(); // the settings still name its port, now closed: ICMP port unreachable
    const qlonglong id = store(report(1));
    runCycle(427, 2000);
    EXPECT_EQ(resById().value(id), QStringLiteral("1"));
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("Connection refused"))) << errorLogText().toStdString();
}

TEST_F(ResendTest, ACycleAskedForWhileOneRunsEndsAtOnce)
{
    startCloud(coapOnly(QStringLiteral("06 after 800 changed\n")));
    store(report(1));
    std::thread first([this] { runCycle(427, 5000); });
    ASSERT_TRUE(cloud->waitForReceived(1));
    EXPECT_EQ(runCycle(), 0);
    first.join();
    EXPECT_TRUE(resById().isEmpty());
    EXPECT_EQ(cloud->received().size(), 1);
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("resend cycle skipped: the previous one is still sending")));
}

TEST(ResendMessageId, FourDecimalDigitsReadAsHex)
{
    struct Case {
        int number;
        const char* hex;
    };
    for (const Case& c :
         {Case{0, "0000"}, Case{7, "0007"}, Case{427, "0427"}, Case{1000, "1000"}, Case{9999, "9999"}}) {
        EXPECT_EQ(SendLoraDataHisThread::messageId(c.number), QByteArray::fromHex(c.hex)) << c.number;
    }
    EXPECT_THROW(SendLoraDataHisThread::messageId(10000), VarnelError);
    EXPECT_THROW(SendLoraDataHisThread::messageId(-1), VarnelError);
}

} // namespace
} // namespace varnel::test
