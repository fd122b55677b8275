// Base data with a value of the wrong type, as the test cloud serves it
// (tools/cloud_server over HTTPS): every report of the instrument is still
// stored, without a weight, the bad value is logged once, the base data is
// asked for again at most once an hour, and the corrected value, once the
// cloud has it, gives the weight back.
#include "ProcessingFixture.h"

#include "cloud/CloudWebService.h"
#include "settings/Constants.h"
#include "support/CloudServerProcess.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString PID = QStringLiteral("201001");

QByteArray baseData(const char* vesselDiameter)
{
    return QByteArray(R"({"201001": {"product_id": "201001", "product_version": "LT2", "vessel_type": 1, )"
                      R"("vessel_diameter": )") +
           vesselDiameter + R"(, "nominal_volume": 1000, "media": 0}})";
}

// Fetches at once, on the caller's thread, from the test cloud.
class FetchingGateway : public RecordingGateway {
public:
    explicit FetchingGateway(const CloudServerProcess& cloud)
    {
        m_endpoints.baseUrl = cloud.baseUrl();
        m_endpoints.caFile = cloud.caFile();
    }
    void fetchBaseData(const QString& productId, ErrorLog* errlog) override
    {
        RecordingGateway::fetchBaseData(productId, errlog);
        CloudWebService::getBasicDataFromCloud(productId, errlog, m_endpoints);
    }

private:
    conf::CloudEndpoints m_endpoints;
};

class BaseDataFromCloud : public ProcessingFixture {
protected:
    void SetUp() override
    {
        CloudServerProcess::Options options;
        options.instrumentsJson = baseData(R"("abc")");
        cloud = std::make_unique<CloudServerProcess>(options);
        QString why;
        ASSERT_TRUE(cloud->start(&why)) << why.toStdString();
        fetching = std::make_unique<CloudGatewayInstaller>(std::make_shared<FetchingGateway>(*cloud));
    }

    int asked() const { return cloud->httpRequests().count(); }
    // One report of the instrument now; the next one 10 minutes later.
    void report()
    {
        que.put(telemetry(PID, clock.nowSeconds()));
        thread->handleDictToDb();
        ++reports;
        clock.advanceSeconds(600);
    }

    std::unique_ptr<CloudServerProcess> cloud;
    std::unique_ptr<CloudGatewayInstaller> fetching;
    int reports = 0;
};

TEST_F(BaseDataFromCloud, AWrongTypedValueCostsNoReportAndIsAskedForAgainHourly)
{
    report(); // first report: the row, and the base data with "abc"
    ASSERT_EQ(realtime(PID).value(QStringLiteral("vessel_diameter")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(asked(), 1);
    report(); // the bad value is seen: asked again at once
    EXPECT_EQ(asked(), 2);
    for (int i = 0; i < 5; ++i)
        report();
    EXPECT_EQ(asked(), 2) << "not again within the hour";
    cloud->setInstruments(baseData("2400"));
    report(); // an hour after the last ask
    EXPECT_EQ(asked(), 3);
    EXPECT_EQ(realtime(PID).value(QStringLiteral("vessel_diameter")).toLongLong(), 2400);
    report();

    const RecordList his = history(PID);
    ASSERT_EQ(his.size(), reports) << "a report was lost";
    for (int i = 0; i < reports - 1; ++i)
        EXPECT_EQ(his[i].value(QStringLiteral("quality")).toDouble(), -32768.0) << "report " << i;
    EXPECT_EQ(his.last().value(QStringLiteral("quality")).toDouble(), 225.0);
    EXPECT_EQ(capture.text().count(QStringLiteral("201001 base data vessel_diameter is not a number: 'abc'")), 1)
        << capture.text().toStdString();
}

} // namespace
