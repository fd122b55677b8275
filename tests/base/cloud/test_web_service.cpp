// The HTTPS JSON service: request bodies byte for byte, and base data and
// package addresses fetched from the test cloud.
#include <QFile>

#include "CloudLinkFixture.h"
#include "cloud/CloudFailure.h"
#include "cloud/CloudWebService.h"
#include "cloud/HttpsClient.h"
#include "settings/Constants.h"

namespace varnel::test {
namespace {

TEST(CloudEnvelope, BodiesAreByteForByteTheDocumentedOnes)
{
    EXPECT_EQ(CloudWebService::baseDataBody(QStringLiteral("2012345678")),
              QByteArray(R"({"data": "{\"body\":{},\"header\":{\"pid\":2012345678}}"})"));
    EXPECT_EQ(
        CloudWebService::versionFileBody(QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("2.1.0")),
        QByteArray(
            R"({"data": "{\"body\":{},\"header\":{\"machex\":\"a1b2c3d4e5f6\",\"version\":\"2.1.0\",\"param\":\"pelmar_back\"}}"})"));
}

TEST(CloudEnvelope, TextOutsideAsciiAndSpecialCharactersAreEscaped)
{
    struct Case {
        QString in;
        const char* out;
    };
    const Case cases[] = {
        {QStringLiteral("v2"), R"("v2")"},
        {QStringLiteral("中文"), R"("\u4e2d\u6587")"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), R"("\ud83d\ude00")"},
        {QStringLiteral("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u0001")"},
        {QStringLiteral("~\x7f"), R"("~\u007f")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudWebService::jsonString(c.in), QString::fromLatin1(c.out)) << c.out;
    // Inside the envelope the inner escapes are escaped once more: the body stays ASCII.
    const QByteArray body = CloudWebService::versionFileBody(QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("版本1"));
    EXPECT_TRUE(body.contains(R"(\"version\":\"\\u7248\\u672c1\")")) << body.constData();
}

TEST(CloudEnvelope, ProductIdMustBeANumber)
{
    for (const char* pid : {"", "20abc", " 2012", "-2012", "2012.5"})
        EXPECT_THROW(CloudWebService::baseDataBody(QString::fromLatin1(pid)), VarnelError) << pid;
}

// Plain http is refused by the client itself, whatever address it is given.
TEST(HttpsClientTest, OnlyHttpsIsSpoken)
{
    for (const char* url :
         {"http://127.0.0.1:9/repeaterapp/getinfobyid", "ftp://127.0.0.1:9/x", "file:///etc/hostname"}) {
        const HttpsResult r = HttpsClient::post(QString::fromLatin1(url), "{}", HttpsClient::Options{});
        EXPECT_FALSE(r.ok) << url;
        EXPECT_TRUE(r.error.contains(QStringLiteral("Unsupported protocol"), Qt::CaseInsensitive))
            << r.error.toStdString();
    }
}

// A reply whose containers are nested `levels` deep, the outer object counted.
QByteArray nestedReply(int levels, const char* code = "000000")
{
    const int inner = levels - 2; // the reply object and its body
    return QByteArray(R"({"header": {"code": ")") + code + R"("}, "body": {"product_id": "2012345678", "x": )" +
           QByteArray(inner, '[') + QByteArray(inner, ']') + "}}";
}

TEST(CloudReplyDepth, SixtyFourLevelsAreReadAndDeeperOnesRefused)
{
    struct Case {
        int levels;
        bool read;
    };
    for (const Case& c : {Case{3, true}, Case{64, true}, Case{65, false}, Case{85000, false}}) {
        SCOPED_TRACE(c.levels);
        for (const char* code : {"000000", "000001"}) {
            const QByteArray reply = nestedReply(c.levels, code);
            if (c.read) {
                EXPECT_NO_THROW(CloudWebService::readBaseDataReply(reply, QStringLiteral("here")));
                EXPECT_NO_THROW(CloudWebService::readVersionFileReply(reply, QStringLiteral("here")));
                continue;
            }
            for (auto read :
                 {+[](const QByteArray& r) { CloudWebService::readBaseDataReply(r, QStringLiteral("here")); },
                  +[](const QByteArray& r) { CloudWebService::readVersionFileReply(r, QStringLiteral("here")); }}) {
                try {
                    read(reply);
                    ADD_FAILURE() << "accepted";
                } catch (const CloudFailure& e) {
                    EXPECT_EQ(e.message(), QStringLiteral("reply of here is nested deeper than 64 levels; refused"));
                }
            }
        }
    }
    // The deepest accepted reply still becomes its log text and its column values.
    const CloudWebService::BaseDataReply deepest = CloudWebService::readBaseDataReply(nestedReply(64), "here");
    ASSERT_TRUE(deepest.update);
    EXPECT_EQ(deepest.update->value(QStringLiteral("x")).toString(), QString(62, '[') + QString(62, ']'));
    EXPECT_TRUE(CloudWebService::readBaseDataReply(nestedReply(64, "000001"), "here")
                    .infoLine.endsWith(QString(62, ']') + "}}"));
}

class WebServiceTest : public CloudLinkTest {
protected:
    static constexpr const char* kPid = "2012345678";

    void SetUp() override
    {
        CloudLinkTest::SetUp();
        db->query(QStringLiteral(
                      "INSERT INTO realtime_data (product_id, device_name, media, vessol_no) VALUES (?, '', 3, 'old')"),
                  {QString::fromLatin1(kPid)});
    }
    conf::CloudEndpoints endpoints() const { return conf::cloudEndpoints(settings.get()); }
    Record row() const
    {
        const RecordList rows = db->query(QStringLiteral("SELECT device_name, media, vessol_no, nominal_volume "
                                                         "FROM realtime_data WHERE product_id = ?"),
                                          {QString::fromLatin1(kPid)});
        return rows.value(0);
    }
};

TEST_F(WebServiceTest, BaseDataLandsInTheRowWithVesselNumberRenamed)
{
    CloudServerProcess::Options o;
    o.instrumentsJson = R"({"2012345678": {"product_id": "2012345678", "device_name": "1号罐", "vessel_no": "V-7",
                           "nominal_volume": 5000, "media": null, "not_a_column": "x"}})";
    startCloud(o);
    CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get(), endpoints());

    const Record r = row();
    EXPECT_EQ(r["device_name"].toString(), QStringLiteral("1号罐"));
    EXPECT_EQ(r["vessol_no"].toString(), QStringLiteral("V-7"));
    EXPECT_EQ(r["nominal_volume"].toLongLong(), 5000);
    EXPECT_EQ(r["media"].toLongLong(), 3); // null changes nothing

    const QStringList requests = cloud->httpRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], QStringLiteral("POST /repeaterapp/getinfobyid application/x-www-form-urlencoded ") +
                               QString::fromLatin1(CloudWebService::baseDataBody(QString::fromLatin1(kPid))));
}

struct BadReplyCase {
    const char* name;
    const char* rule;
    const char* logged;
};
void PrintTo(const BadReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebServiceBadReplyTest : public WebServiceTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(WebServiceBadReplyTest, BaseDataReplyThatChangesNothing)
{
    const BadReplyCase& c = GetParam();
    CloudServerProcess::Options o;
    o.script = QString::fromUtf8(c.rule);
    startCloud(o);
    const Record before = row();
    CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get(), endpoints());
    EXPECT_EQ(row(), before);
    EXPECT_TRUE(errorLogText().contains(QString::fromUtf8(c.logged))) << errorLogText().toStdString();
}

const BadReplyCase kBadReplies[] = {
    {"UnknownInstrument", "", " - the getDeviceInfo_url return is {\"body\":{},\"header\":{\"code\":\"000001\""},
    {"OtherCode",
     R"(http /repeaterapp/getinfobyid raw {"header": {"code": "000001"}, "body": {"product_id": "2012345678", "device_name": "x"}})",
     R"( - the getDeviceInfo_url return is {"header":{"code":"000001"},"body":{"product_id":"2012345678","device_name":"x"}})"},
    {"NoHeader", R"(http /repeaterapp/getinfobyid raw {"body": {"product_id": "2012345678", "device_name": "x"}})",
     R"( - the return from url no header {"body":{"product_id":"2012345678","device_name":"x"}})"},
    {"NotJson", "http /repeaterapp/getinfobyid raw <html>busy</html>", "is not JSON"},
    {"SuccessWithoutBody", R"(http /repeaterapp/getinfobyid raw {"header": {"code": "000000"}})",
     "without a body object"},
};

INSTANTIATE_TEST_SUITE_P(Replies, WebServiceBadReplyTest, ::testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebServiceTest, DeeplyNestedReplyIsRefusedWithOneLogLine)
{
    startCloud();
    cloud->setScript(QStringLiteral("http /repeaterapp/getinfobyid raw ") + QString::fromLatin1(nestedReply(85000)));
    const Record before = row();
    CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get(), endpoints());
    EXPECT_EQ(row(), before);
    const QStringList lines = errorLogLines();
    ASSERT_EQ(lines.size(), 1) << errorLogText().left(2000).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("CloudWebService.cpp [line:")));
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral("/repeaterapp/getinfobyid (HTTP 200) is nested deeper than 64 levels; refused")))
        << lines[0].toStdString();
}

TEST_F(WebServiceTest, SilentServiceTimesOutWithOneLogEntry)
{
    CloudServerProcess::Options o;
    o.script = QStringLiteral("http /repeaterapp/getinfobyid silence\n");
    startCloud(o);
    const Record before = row();
    CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get(), endpoints());
    EXPECT_EQ(row(), before);
    const QStringList lines = errorLogLines();
    ASSERT_EQ(lines.size(), 1) << errorLogText().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("CloudWebService.cpp [line:")));
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral("/repeaterapp/getinfobyid failed: read timed out (no byte for 2000 ms)")))
        << lines[0].toStdString();
}

TEST_F(WebServiceTest, CertificateFromAnUnknownCaIsRefused)
{
    startCloud();
    const CloudCerts& other = CloudServerProcess::otherCerts();
    ASSERT_TRUE(other.ok) << other.error.toStdString();
    conf::CloudEndpoints ep = endpoints();
    ep.caFile = other.caFile;
    const Record before = row();

    CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get(), ep);
    EXPECT_EQ(row(), before);
    EXPECT_FALSE(CloudWebService::getVersionFileUrl(kMachex, QStringLiteral("2.1.0"), errlog.get(), ep).has_value());
    const QStringList lines = errorLogLines();
    ASSERT_EQ(lines.size(), 2) << errorLogText().toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << line.toStdString();
    EXPECT_TRUE(cloud->httpRequests().isEmpty()); // nothing reached the service
}

// The CA bundle comes from the settings file (URL ca_file), as the station reads it.
TEST_F(WebServiceTest, CaFileSettingDecidesWhichCertificateIsTrusted)
{
    startCloud();
    const CloudCerts& other = CloudServerProcess::otherCerts();
    ASSERT_TRUE(other.ok) << other.error.toStdString();
    QFile ca(cloud->caFile());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    dir.write(QStringLiteral("/certs/cloud-ca.pem"), ca.readAll());
    struct Case {
        const char* name;
        QString caFile;
        bool trusted;
    } const cases[] = {
        {"SystemStoreDoesNotKnowTheTestCa", QString(), false},
        {"TheCloudsCa", cloud->caFile(), true},
        {"RelativeToTheProgramDirectory", QStringLiteral("certs/cloud-ca.pem"), true},
        {"AnUnrelatedCa", other.caFile, false},
        {"MissingFile", dir.file(QStringLiteral("/certs/none.pem")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("UPDATE realtime_data SET device_name = ''"));
        const int logged = errorLogLines().size();
        cloud->setInstruments(R"({"2012345678": {"product_id": "2012345678", "device_name": "T-9"}})");
        loadSettings(
            settingsText(QStringLiteral("cloud_base_url = %1\nca_file = \"%2\"\n").arg(cloud->baseUrl(), c.caFile)));
        // The two-argument form reads the shared settings object, as the station calls it.
        CloudWebService::getBasicDataFromCloud(QString::fromLatin1(kPid), errlog.get());
        EXPECT_EQ(row()["device_name"].toString(), c.trusted ? QStringLiteral("T-9") : QString());
        EXPECT_EQ(errorLogLines().size() == logged, c.trusted) << errorLogText().toStdString();
    }
}

struct UrlCase {
    const char* name;
    const char* rule;
    const char* upfile;
    std::optional<QString> url;
    const char* logged;
};
void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionFileUrlTest : public WebServiceTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(VersionFileUrlTest, AddressOrNothing)
{
    const UrlCase& c = GetParam();
    CloudServerProcess::Options o;
    o.script = QString::fromUtf8(c.rule);
    o.upfileUrl = QString::fromUtf8(c.upfile);
    startCloud(o);
    EXPECT_EQ(CloudWebService::getVersionFileUrl(kMachex, QStringLiteral("2.1.0"), errlog.get(), endpoints()), c.url);
    EXPECT_TRUE(errorLogText().contains(QString::fromUtf8(c.logged))) << errorLogText().toStdString();
    const QStringList requests = cloud->httpRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], QStringLiteral("POST /repeaterapp/getupfileurl application/x-www-form-urlencoded ") +
                               QString::fromLatin1(CloudWebService::versionFileBody(kMachex, QStringLiteral("2.1.0"))));
}

const UrlCase kUrlCases[] = {
    {"Offered", "", "https://dl.example/{version}.zip", QStringLiteral("https://dl.example/2.1.0.zip"),
     R"( -  get url  is {"forever_url":"https://dl.example/2.1.0.zip"})"},
    {"SuccessWithoutAddress", R"(http /repeaterapp/getupfileurl raw {"header": {"code": "000000"}, "body": {}})", "",
     std::nullopt, " -  get url  is {}"},
    {"OtherCode", "", "", std::nullopt, R"( - error getVersionFile response is {"body":{},"header":{"code":"000001")"},
    {"NoHeader", R"(http /repeaterapp/getupfileurl raw {"body": {"forever_url": "x"}})", "", std::nullopt,
     R"( - the return from url is error {"body":{"forever_url":"x"}})"},
};

INSTANTIATE_TEST_SUITE_P(Replies, VersionFileUrlTest, ::testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnel::test
