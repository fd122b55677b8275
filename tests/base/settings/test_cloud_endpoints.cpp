// The deployment's overrides of the cloud addresses.
#include <gtest/gtest.h>

#include "settings/Constants.h"
#include "common/VarnelError.h"
#include "settings/Settings.h"

using namespace varnel;

namespace {

struct EndpointCase {
    const char* name;
    const char* file;
    QString host;
    quint16 port;
    QString base;
    QString ca;
};

class Endpoints : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, OverridesOrFallsBack)
{
    const EndpointCase& c = GetParam();
    auto s = Settings::fromText(QString::fromUtf8(c.file));
    const conf::CloudEndpoints ep = conf::cloudEndpoints(s.get());
    EXPECT_EQ(ep.coapHost, c.host);
    EXPECT_EQ(ep.coapPort, c.port);
    EXPECT_EQ(ep.baseUrl, c.base);
    EXPECT_EQ(ep.caFile, c.ca);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Endpoints,
    ::testing::Values(
        EndpointCase{"NoSections", "", conf::COAP_HOST, conf::COAP_PORT, conf::CLOUD_BASE_URL, ""},
        EndpointCase{"AllSet",
                     "[SERVER]\ncoap_host = 10.1.2.3\ncoap_port = 15683\n"
                     "[URL]\ncloud_base_url = https://cloud.example:9443/\nca_file = /etc/ca.pem\n",
                     "10.1.2.3", 15683, "https://cloud.example:9443", "/etc/ca.pem"},
        EndpointCase{"EmptyValues",
                     "[SERVER]\ncoap_host = \"\"\ncoap_port = \"\"\n[URL]\ncloud_base_url = \"\"\nca_file = \"\"\n",
                     conf::COAP_HOST, conf::COAP_PORT, conf::CLOUD_BASE_URL, ""},
        EndpointCase{"BadPorts", "[SERVER]\ncoap_port = 70000\n", conf::COAP_HOST, conf::COAP_PORT,
                     conf::CLOUD_BASE_URL, ""},
        EndpointCase{"ZeroPort", "[SERVER]\ncoap_port = 0\n", conf::COAP_HOST, conf::COAP_PORT, conf::CLOUD_BASE_URL,
                     ""},
        EndpointCase{"WordPort", "[SERVER]\ncoap_port = udp\n", conf::COAP_HOST, conf::COAP_PORT, conf::CLOUD_BASE_URL,
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndpointsShared, UsesSharedObjectWhenNoneGiven)
{
    EXPECT_EQ(conf::cloudEndpoints().coapHost, conf::COAP_HOST);
    auto s = Settings::fromText("[SERVER]\ncoap_host = 192.168.9.9\n");
    Settings::setShared(s.get());
    const conf::CloudEndpoints ep = conf::cloudEndpoints();
    Settings::setShared(nullptr);
    EXPECT_EQ(ep.coapHost, "192.168.9.9");
    EXPECT_EQ(ep.getDeviceInfo_url(), conf::CLOUD_BASE_URL + "/repeaterapp/getinfobyid");
}

TEST(EndpointsHttpsOnly, OnlyAnHttpsAddressWithAHostIsTaken)
{
    struct Case {
        const char* url;
        bool taken;
    };
    const Case cases[] = {
        {"https://cloud.example:9443", true},
        {"HTTPS://10.1.2.3", true},
        {"https://[::1]:8443", true},
        {"http://cloud.example:9443", false},
        {"ftp://cloud.example", false},
        {"cloud.example:8443", false},
        {"https://", false},
        {"https:///path", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : cases) {
        conf::CloudEndpoints ep;
        ep.baseUrl = QString::fromLatin1(c.url);
        if (c.taken) {
            EXPECT_NO_THROW(conf::requireHttpsCloud(ep)) << c.url;
        } else {
            EXPECT_THROW(conf::requireHttpsCloud(ep), VarnelError) << c.url;
        }
    }
    EXPECT_NO_THROW(conf::requireHttpsCloud(conf::CloudEndpoints{})); // the built-in address
}

} // namespace
