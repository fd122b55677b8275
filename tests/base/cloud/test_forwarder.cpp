// The one forward thread against the test cloud: every datagram goes out in
// the order given, a slow cloud still gets a full line's worth, a silent one
// leaves everything stored for the resend without the queue growing, and the
// stop sends or stores what is left.
#include <QSet>
#include <QThread>

#include "CloudLinkFixture.h"
#include "cloud/CloudForwarder.h"
#include "common/Hex.h"
#include "support/PtyFixture.h"

namespace varnel::test {
namespace {

class ForwarderTest : public CloudLinkTest {
protected:
    CloudForwarder::Options options(int replyTimeoutMs, int maxWaiting)
    {
        CloudForwarder::Options o;
        o.replyTimeoutMs = replyTimeoutMs;
        o.maxQueueWaitMs = replyTimeoutMs;
        o.maxWaiting = maxWaiting;
        o.clock = &clock;
        return o;
    }
    static QByteArray report(int i) { return telemetryDatagram(1000 + quint32(i), quint16(i)); }
    QStringList storedHex() const
    {
        QStringList out;
        for (const Record& r : db->query(QStringLiteral("SELECT content FROM rowdata_send ORDER BY id")))
            out << r.value("content").toString();
        return out;
    }
    static bool eventually(const std::function<bool()>& condition) { return waitUntil(condition, 5000); }
};

TEST_F(ForwarderTest, SlowCloudGetsAFullLineInOrder)
{
    // 150 ms a reply at 20 reports a second: one datagram at a time would
    // fall behind by more than the 2 s a datagram may wait.
    startCloud(coapOnly(QStringLiteral(
        "05 after 150 content-list [{'id': 11, 'product_id': '2000000001', 'uri': 's0', "
        "'param': 'dataup_interval', 'val': '30'}]\n")));
    CloudForwarder forwarder(options(2000, 32));
    QStringList sent;
    for (int i = 0; i < 40; ++i) {
        forwarder.forward(report(i), errlog.get(), nullptr);
        sent << toHex(report(i));
        QThread::msleep(50);
    }
    EXPECT_TRUE(forwarder.stop(5000));

    EXPECT_EQ(cloud->received(), sent);
    EXPECT_EQ(storedHex(), QStringList()) << "every datagram was answered in time";
    EXPECT_EQ(forwarder.counts().overdue, 0);
    // Each reply's entry is handled; the cloud's id keeps it to one row.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM device_config_log WHERE cloud_id = 11")).toInt(), 1);
}

TEST_F(ForwarderTest, SilentCloudLeavesEveryDatagramStoredAndTheQueueDrained)
{
    startCloud(coapOnly(QStringLiteral("05 silence\n")));
    CloudForwarder forwarder(options(300, 4));
    QSet<QString> given;
    for (int i = 0; i < 30; ++i) {
        forwarder.forward(report(i), errlog.get(), nullptr);
        given << toHex(report(i));
    }
    // Four wait for a reply that never comes; the rest are stored unsent once
    // they have waited as long as a reply may take.
    ASSERT_TRUE(eventually([&] { return storedHex().size() == 30; }));
    const QStringList stored = storedHex();
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), given);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send WHERE is_send = 'N' AND res = '' "
                                        "AND create_time = ? AND send_time = ?"),
                         {kNow, kNow})
                  .toInt(),
              30);
    const CloudForwarder::Counts c = forwarder.counts();
    EXPECT_EQ(c.sent + c.overdue, 30);
    EXPECT_GE(c.overdue, 26);
    EXPECT_EQ(cloud->received().size(), c.sent);
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("datagrams waited 300 ms for the cloud link and were stored")))
        << errorLogText().toStdString();
    EXPECT_TRUE(forwarder.stop(1000));
}

TEST_F(ForwarderTest, StopLetsRepliesComeAndStoresWhatWasNotSent)
{
    startCloud(coapOnly(QStringLiteral("05 after 300 changed\n")));
    CloudForwarder forwarder(options(2000, 2));
    for (int i = 0; i < 6; ++i)
        forwarder.forward(report(i), errlog.get(), nullptr);
    ASSERT_TRUE(eventually([&] { return forwarder.counts().sent == 2; }));
    EXPECT_TRUE(forwarder.stop(3000));
    // Forwarded after the stop: stored at once.
    forwarder.forward(report(6), errlog.get(), nullptr);

    EXPECT_EQ(cloud->received(), (QStringList{toHex(report(0)), toHex(report(1))}));
    EXPECT_EQ(storedHex(), (QStringList{toHex(report(2)), toHex(report(3)), toHex(report(4)), toHex(report(5)),
                                        toHex(report(6))}));
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("4 datagrams not yet sent to the cloud at the stop")));
}

TEST_F(ForwarderTest, FullQueueDropsTheOldestAndSaysSo)
{
    startCloud(coapOnly(QStringLiteral("05 silence\n")));
    CloudForwarder::Options o = options(1000, 1);
    o.maxQueueWaitMs = 10000;
    o.maxQueued = 3;
    CloudForwarder forwarder(o);
    forwarder.forward(report(0), errlog.get(), nullptr);
    ASSERT_TRUE(eventually([&] { return forwarder.counts().sent == 1; }));
    for (int i = 1; i <= 10; ++i)
        forwarder.forward(report(i), errlog.get(), nullptr);
    EXPECT_TRUE(forwarder.stop(3000));

    EXPECT_EQ(forwarder.counts().dropped, 7);
    EXPECT_EQ(cloud->received(), QStringList{toHex(report(0))});
    QStringList stored = storedHex();
    stored.sort();
    QStringList expected{toHex(report(0)), toHex(report(8)), toHex(report(9)), toHex(report(10))};
    expected.sort();
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("cloud forward queue full: the ")));
}

} // namespace
} // namespace varnel::test
