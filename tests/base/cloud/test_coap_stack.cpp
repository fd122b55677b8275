// The cloud link against a stock CoAP server (libcoap's coap-server, with
// resources created on demand): its replies carry options and answer POSTs
// with 2.01 Created, as a real cloud's stack may.
#include <QProcess>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "CloudLinkFixture.h"
#include "cloud/SendCoapDataThread.h"
#include "cloud/SendLoraDataHisThread.h"
#include "cloud/UdpExchange.h"
#include "common/CoapMessage.h"
#include "common/Hex.h"

namespace varnel::test {
namespace {

const QString kServer = QStringLiteral("coap-server-notls");
const QString kClient = QStringLiteral("coap-client-notls");

// A UDP port on loopback that was free a moment ago.
quint16 freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

class CoapStackTest : public CloudLinkTest {
protected:
    void SetUp() override
    {
        CloudLinkTest::SetUp();
        if (QStandardPaths::findExecutable(kServer).isEmpty() || QStandardPaths::findExecutable(kClient).isEmpty())
            GTEST_SKIP() << "libcoap's tools (libcoap3-bin) are not installed; scripts/install-deps.sh installs them";
        m_port = freeUdpPort();
        ASSERT_NE(m_port, 0);
        // -d: resources are created by the requests that name them.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(kServer, {"-A", "127.0.0.1", "-p", QString::number(m_port), "-d", "1000"});
        ASSERT_TRUE(m_server.waitForStarted());
        // Listening once an empty confirmable message gets its reset.
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            up = UdpExchange::exchange("127.0.0.1", m_port, QByteArray::fromHex("40000001"), 64, 200).replied();
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // refused at once until bound
        }
        ASSERT_TRUE(up) << m_server.readAll().toStdString();
        loadSettings(settingsText(QString()).replace(
            "[URL]", QStringLiteral("coap_host = 127.0.0.1\ncoap_port = %1\n[URL]").arg(m_port)));
    }
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill(); // by its process id
            m_server.waitForFinished(5000);
        }
        CloudLinkTest::TearDown();
    }

    // Stores a resource on the server with libcoap's own client.
    void put(const QString& uri, const QString& contentFormat, const QByteArray& payload)
    {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(kClient, {"-m", "put", "-t", contentFormat, "-e", QString::fromUtf8(payload),
                               QStringLiteral("coap://127.0.0.1:%1/%2").arg(m_port).arg(uri)});
        ASSERT_TRUE(client.waitForFinished(20000));
        ASSERT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    }

    QProcess m_server;
    quint16 m_port = 0;
};

TEST_F(CoapStackTest, StoredReportsAreTakenWithCreated)
{
    for (int n = 1; n <= 7; ++n)
        db->query(QStringLiteral("INSERT INTO rowdata_send (content, is_send, res) VALUES (?, 'N', '')"),
                  {toHex(telemetryDatagram(quint32(1000 + n), quint16(n)))});
    db->query(QStringLiteral(
        "INSERT INTO rowdata_send (content, is_send, res) VALUES ('40023800b26930ff00bc614e01', 'N', '')"));

    // What the stock server answers a POST "06": 2.01 with a Location-Path.
    const UdpExchangeResult probe = UdpExchange::exchange(
        "127.0.0.1", m_port, coap::request(coap::Code::Post, 1, "06", QByteArray(56, 'x')), 2048, 2000);
    ASSERT_TRUE(probe.replied());
    const std::optional<coap::Message> reply = coap::parse(probe.reply);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isAcknowledgementOf(coap::Code::Created)) << toHex(probe.reply).toStdString();

    SendLoraDataHisThread::Options o;
    SendLoraDataHisThread cycle(errlog.get(), o);
    cycle.run();
    EXPECT_EQ(cycle.exchanges(), 3); // five reports, two reports, the i0 frame
    EXPECT_EQ(cycle.delivered(), 3);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt(), 0);
}

TEST_F(CoapStackTest, ForwardedReportIsDelivered)
{
    SendCoapDataThread::Options o;
    o.clock = &clock;
    SendCoapDataThread t(telemetryDatagram(1, 7), errlog.get(), nullptr, o);
    t.run();
    EXPECT_TRUE(t.sent());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt(), 0);
    EXPECT_EQ(errorLogText(), QString());
}

TEST_F(CoapStackTest, EntriesBehindAnOptionValueOfFFAreQueued)
{
    // The restart notice is a GET "00"; the server answers it with what its
    // client stored there, under Content-Format 255: option bytes C1 FF.
    const QByteArray list =
        "[{'id': 71, 'product_id': '2012345678', 'uri': 's0', 'param': 'dataup_interval', 'val': '60'}]";
    put(QStringLiteral("00"), QStringLiteral("255"), list);
    const QByteArray notice = coap::request(coap::Code::Get, 0x1111, "00", coap::uint32BE(12345678));
    const UdpExchangeResult probe = UdpExchange::exchange("127.0.0.1", m_port, notice, 2048, 2000);
    ASSERT_TRUE(probe.replied());
    ASSERT_TRUE(probe.reply.startsWith(QByteArray::fromHex("60451111c1ffff"))) << toHex(probe.reply).toStdString();

    SendCoapDataThread::Options o;
    o.clock = &clock;
    SendCoapDataThread t(notice, errlog.get(), nullptr, o);
    t.run();
    EXPECT_TRUE(t.sent());
    const RecordList rows = db->query(
        QStringLiteral("SELECT cloud_id, product_id, uri, col_name, val, status "
                       "FROM device_config_log"));
    ASSERT_EQ(rows.size(), 1) << errorLogText().toStdString();
    EXPECT_EQ(rows[0]["cloud_id"].toLongLong(), 71);
    EXPECT_EQ(rows[0]["product_id"].toString(), QStringLiteral("2012345678"));
    EXPECT_EQ(rows[0]["col_name"].toString(), QStringLiteral("dataup_interval"));
    EXPECT_EQ(rows[0]["val"].toString(), QStringLiteral("60"));
    EXPECT_EQ(rows[0]["status"].toString(), QStringLiteral("1"));
}

} // namespace
} // namespace varnel::test
