// The installed gateway hands each request to a detached thread of its own.
#include <QElapsedTimer>
#include <QThread>

#include "CloudLinkFixture.h"
#include "cloud/CoapCloudGateway.h"
#include "common/Hex.h"

namespace varnel::test {
namespace {

class GatewayTest : public CloudLinkTest {
protected:
    template <typename Pred>
    static bool eventually(Pred pred, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(10);
        }
        return true;
    }
};

TEST_F(GatewayTest, ForwardResendAndBaseDataRunOnTheirOwnThreads)
{
    CloudServerProcess::Options o;
    o.script = QStringLiteral("05 not-acceptable\n06 changed\n");
    o.instrumentsJson = R"({"2012345678": {"product_id": "2012345678", "device_name": "T-1"}})";
    startCloud(o);
    db->query(QStringLiteral("INSERT INTO realtime_data (product_id) VALUES ('2012345678')"));
    db->query(QStringLiteral("INSERT INTO rowdata_send (content, is_send, res) VALUES (?, 'N', '')"),
              {toHex(telemetryDatagram(9, 9))});

    CoapCloudGateway gateway;
    const QByteArray report = telemetryDatagram(1, 1);
    gateway.forward(report, errlog.get(), nullptr);
    ASSERT_TRUE(cloud->waitForReceived(1));
    EXPECT_EQ(cloud->received().first(), toHex(report));

    gateway.startResend(errlog.get());
    EXPECT_TRUE(
        eventually([&] { return db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt() == 0; }));

    gateway.fetchBaseData(QStringLiteral("2012345678"), errlog.get());
    EXPECT_TRUE(eventually([&] {
        return db->scalar(QStringLiteral("SELECT device_name FROM realtime_data")).toString() == QStringLiteral("T-1");
    }));
    // The forwarding thread ends after its exchange; nothing stored for the 4.06.
    EXPECT_TRUE(eventually([&] { return cloud->received().size() == 2; }));
}

} // namespace
} // namespace varnel::test
