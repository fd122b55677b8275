// The "o2" handler: the telemetry record built from the 44-byte payload, the
// wrong-length refusal and the order of queueing and configuration lookup.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <stdexcept>

#include "support/QueuedReports.h"
#include "HandlerFixture.h"
#include "support/FrameBuilder.h"
#include "support/RecordingCloudGateway.h"
#include "common/NumberText.h"

using namespace varnel;

namespace {

// The readings and the gateway's receive time the handler is given.
struct Telemetry : test::Telemetry {
    quint32 time = 1700000000u;
};

QByteArray payloadOf(const Telemetry& t)
{
    return test::telemetryPayload(t) + test::u32(t.time);
}

enum class Kind { Whole, Real, Text };

// One expected record entry: its kind and value, or absence.
struct Field {
    const char* key;
    Kind kind;
    QVariant value; // invalid: the key must be absent
};

bool isWhole(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
}

void expectField(const Record& record, const Field& f)
{
    SCOPED_TRACE(f.key);
    if (!f.value.isValid()) {
        EXPECT_FALSE(record.contains(QLatin1String(f.key)));
        return;
    }
    ASSERT_TRUE(record.contains(QLatin1String(f.key)));
    const QVariant got = record.value(QLatin1String(f.key));
    switch (f.kind) {
    case Kind::Whole:
        EXPECT_TRUE(isWhole(got)) << got.typeName();
        EXPECT_EQ(got.toLongLong(), f.value.toLongLong());
        break;
    case Kind::Real:
        EXPECT_EQ(got.userType(), QMetaType::Double) << got.typeName();
        EXPECT_EQ(got.toDouble(), f.value.toDouble())
            << numberText(got.toDouble()).toStdString() << " vs " << numberText(f.value.toDouble()).toStdString();
        break;
    case Kind::Text:
        EXPECT_EQ(got.userType(), QMetaType::QString) << got.typeName();
        EXPECT_EQ(got.toString(), f.value.toString());
        break;
    }
}

class TelemetryReportTest : public test::HandlerFixture {
protected:
    HandlerResult post(const QByteArray& payload) { return call(QStringLiteral("post_o2"), payload); }
};

struct RecordCase {
    const char* name;
    std::function<void(Telemetry&)> change;
    std::vector<Field> fields;
};

} // namespace

TEST_F(TelemetryReportTest, BuildsTheRecordFieldByField)
{
    const int missing = -32768;
    const RecordCase cases[] = {
        {"every field of a plain report",
         [](Telemetry&) {},
         {{"uri", Kind::Text, QStringLiteral("o2")},
          {"product_id", Kind::Text, QStringLiteral("201234567")},
          {"l_sensor_type", Kind::Whole, 0},
          {"l_sensor_val", Kind::Real, 123 * 0.1},
          {"percent", Kind::Real, 50.5},
          {"pressure", Kind::Real, 1.234},
          {"temperature", Kind::Real, -20.5},
          {"acceleration_xyz", Kind::Text, QStringLiteral("1,2,3")},
          {"cnt", Kind::Whole, 7},
          {"lng", Kind::Text, QStringLiteral("118.5")},
          {"lat", Kind::Text, QStringLiteral("120.0")},
          {"speed", Kind::Real, 1.5},
          {"signal", Kind::Whole, 200},
          {"time", Kind::Whole, 1700000000}}},
        {"capacitance sensor in tenths, unrounded",
         [](Telemetry& t) { t.sensorType = 1; },
         {{"l_sensor_type", Kind::Whole, 1}, {"l_sensor_val", Kind::Real, 123 * 0.1}}},
        {"reed-switch types 2 and 3 in tens",
         [](Telemetry& t) {
             t.sensorType = 3;
             t.level = 12;
         },
         {{"l_sensor_val", Kind::Whole, 120}}},
        {"reed-switch type 2, negative raw",
         [](Telemetry& t) {
             t.sensorType = 2;
             t.level = -5;
         },
         {{"l_sensor_val", Kind::Whole, -50}}},
        {"reed-switch types 4 and 5 as read",
         [](Telemetry& t) {
             t.sensorType = 5;
             t.level = 7;
         },
         {{"l_sensor_val", Kind::Whole, 7}}},
        {"type 4",
         [](Telemetry& t) {
             t.sensorType = 4;
             t.level = 32767;
         },
         {{"l_sensor_val", Kind::Whole, 32767}}},
        {"unknown sensor type leaves the reading out",
         [](Telemetry& t) { t.sensorType = 9; },
         {{"l_sensor_type", Kind::Whole, 9}, {"l_sensor_val", Kind::Whole, QVariant()}}},
        {"sensor type 6 leaves the reading out",
         [](Telemetry& t) {
             t.sensorType = 6;
             t.level = missing;
         },
         {{"l_sensor_val", Kind::Whole, QVariant()}}},
        {"not-measured readings stay the whole number -32768, unscaled",
         [=](Telemetry& t) { t.level = t.fill = t.pressure = t.temperature = missing; },
         {{"l_sensor_val", Kind::Whole, missing},
          {"percent", Kind::Whole, missing},
          {"pressure", Kind::Whole, missing},
          {"temperature", Kind::Whole, missing}}},
        {"not-measured level of a reed-switch sensor is not multiplied",
         [=](Telemetry& t) {
             t.sensorType = 2;
             t.level = missing;
         },
         {{"l_sensor_val", Kind::Whole, missing}}},
        {"one above the marker is scaled",
         [](Telemetry& t) {
             t.fill = -32767;
             t.pressure = -32767;
             t.temperature = -32767;
         },
         {{"percent", Kind::Real, -3276.7}, {"pressure", Kind::Real, -32.767}, {"temperature", Kind::Real, -3276.7}}},
        {"smallest steps",
         [](Telemetry& t) {
             t.fill = 1;
             t.pressure = 1;
             t.temperature = 1;
         },
         {{"percent", Kind::Real, 0.1}, {"pressure", Kind::Real, 0.001}, {"temperature", Kind::Real, 0.1}}},
        {"signed accelerations",
         [](Telemetry& t) {
             t.ax = -1;
             t.ay = 2;
             t.az = -128;
         },
         {{"acceleration_xyz", Kind::Text, QStringLiteral("-1,2,-128")}}},
        {"speed is the single-precision value widened, not shortened",
         [](Telemetry& t) { t.speed = 0.1f; },
         {{"speed", Kind::Real, static_cast<double>(0.1f)}}},
        {"unsigned fields at their maximum",
         [](Telemetry& t) {
             t.number = 0xFFFFFFFFu;
             t.cnt = 0xFFFF;
             t.signal = 0xFF;
             t.time = 0xFFFFFFFFu;
         },
         {{"product_id", Kind::Text, QStringLiteral("204294967295")},
          {"cnt", Kind::Whole, 65535},
          {"signal", Kind::Whole, 255},
          {"time", Kind::Whole, 4294967295LL}}},
        {"coordinates in the number text form",
         [](Telemetry& t) {
             t.lng = -0.00001;
             t.lat = 31.230416;
         },
         {{"lng", Kind::Text, QStringLiteral("-1e-05")}, {"lat", Kind::Text, QStringLiteral("31.230416")}}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        Telemetry t;
        c.change(t);
        const HandlerResult result = post(payloadOf(t));
        EXPECT_TRUE(result.isAccepted());
        EXPECT_TRUE(result.configBytes.isEmpty());
        const std::optional<Record> record = test::takeFields(queue);
        ASSERT_TRUE(record.has_value());
        for (const Field& f : c.fields)
            expectField(*record, f);
        EXPECT_TRUE(queue.empty());
    }
}

TEST_F(TelemetryReportTest, WrongLengthIsRefusedWithTheNoticeAndNothingQueued)
{
    const QByteArray full = payloadOf(Telemetry{});
    for (int size : {0, 4, 40, 43, 45, 48}) {
        SCOPED_TRACE(size);
        QByteArray payload = full.left(size);
        while (payload.size() < size)
            payload.append('\x00');
        const HandlerResult result = post(payload);
        EXPECT_FALSE(result.isAccepted());
        EXPECT_TRUE(queue.empty());
    }
    EXPECT_TRUE(askedFor.isEmpty());
    EXPECT_EQ(logText().count(QStringLiteral("the O2 length is not right ...")), 6);
}

TEST_F(TelemetryReportTest, RecordIsQueuedBeforeConfigurationIsAskedForAndCarriedInTheResult)
{
    const QByteArray config = QByteArray::fromHex("733000000e10");
    lookup = [&](const QString&) { return std::optional<QByteArray>(config); };

    const HandlerResult result = post(payloadOf(Telemetry{}));
    EXPECT_TRUE(result.isAccepted());
    EXPECT_EQ(result.configBytes, config);
    ASSERT_EQ(askedFor, QStringList{QStringLiteral("201234567")});
    EXPECT_EQ(queuedWhenAsked, QList<int>{1});
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(TelemetryReportTest, NoConfigurationOrEmptyBytesGiveAPlainAcceptance)
{
    for (const std::optional<QByteArray>& answer :
         {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray())}) {
        lookup = [&](const QString&) { return answer; };
        const HandlerResult result = post(payloadOf(Telemetry{}));
        EXPECT_TRUE(result.isAccepted());
        EXPECT_TRUE(result.configBytes.isEmpty());
        EXPECT_TRUE(queue.tryTake().has_value());
    }
}

TEST_F(TelemetryReportTest, NoticeThatComesWithTheConfigurationIsForwardedToTheCloud)
{
    auto gateway = std::make_shared<test::RecordingCloudGateway>();
    const test::CloudGatewayInstaller installed(gateway);
    const QByteArray restart = QByteArray::fromHex(
        "30310000"
        "01");
    // Confirmable GET, message id 0x1111, Uri-Path "00", payload the instrument number.
    const QByteArray datagram = QByteArray::fromHex(
        "40011111b23030ff"
        "0012d687");
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;
        QByteArray notice;
        QList<QByteArray> forwarded;
    } const cases[] = {
        {"restart handed over", restart, datagram, {datagram}},
        {"configuration without a notice", restart, {}, {}},
        {"nothing waiting", std::nullopt, datagram, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->clear();
        lookup = [&](const QString&) { return c.bytes; };
        notice = c.notice;
        const HandlerResult result = post(payloadOf(Telemetry{}));
        EXPECT_TRUE(result.isAccepted());
        EXPECT_EQ(result.configBytes, c.bytes.value_or(QByteArray()));
        EXPECT_EQ(gateway->datagrams(), c.forwarded);
        for (const test::RecordingCloudGateway::Forward& f : gateway->forwards()) {
            EXPECT_EQ(f.errlog, nullptr);
            EXPECT_EQ(f.config, nullptr);
        }
        EXPECT_TRUE(queue.tryTake().has_value());
    }
}

// A notice the gateway fails to take is logged; the instrument still gets
// its configuration.
TEST_F(TelemetryReportTest, NoticeThatCannotGoOutKeepsTheReply)
{
    auto gateway = std::make_shared<test::RecordingCloudGateway>();
    const test::CloudGatewayInstaller installed(gateway);
    gateway->failForwards(QStringLiteral("cloud queue full"));
    const QByteArray restart = QByteArray::fromHex(
        "30310000"
        "01");
    lookup = [&](const QString&) { return std::optional<QByteArray>(restart); };
    notice = QByteArray::fromHex(
        "40011111b23030ff"
        "0012d687");
    const HandlerResult result = post(payloadOf(Telemetry{}));
    EXPECT_TRUE(result.isAccepted());
    EXPECT_EQ(result.configBytes, restart);
    EXPECT_EQ(gateway->datagrams().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("cloud queue full")));
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(TelemetryReportTest, FailingLookupRefusesButTheRecordStaysQueued)
{
    lookup = [](const QString&) -> std::optional<QByteArray> { throw std::runtime_error("database gone"); };
    const HandlerResult result = post(payloadOf(Telemetry{}));
    EXPECT_FALSE(result.isAccepted());
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_TRUE(logText().contains(QStringLiteral("database gone")));
}

TEST_F(TelemetryReportTest, MissingQueueIsLoggedAndRefused)
{
    HandlerTable bare;
    bool asked = false;
    registerInstrumentHandlers(bare, nullptr, errlog.get(), [&](const QString&) {
        asked = true;
        return std::optional<DownConfig>();
    });
    const HandlerResult result = (*bare.find(QStringLiteral("post_o2")))(payloadOf(Telemetry{}));
    EXPECT_FALSE(result.isAccepted());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(logText().contains(QStringLiteral("post_o2")));
}
