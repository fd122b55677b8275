#include "common/InstrumentReport.h"

namespace varnel {

namespace {

// The missing marker stays a whole number, so a reader can tell it apart.
QVariant reading(double value)
{
    return value == kNoReading ? QVariant(kNoReading) : QVariant(value);
}

} // namespace

Record TelemetryReport::fields() const
{
    Record r;
    r.insert(QStringLiteral("uri"), QStringLiteral("o2"));
    r.insert(QStringLiteral("product_id"), productId);
    r.insert(QStringLiteral("l_sensor_type"), levelSensorType);
    if (levelSensorValue) {
        const bool reedSwitch = levelSensorType >= 2 && levelSensorType <= 5;
        r.insert(QStringLiteral("l_sensor_val"),
                 reedSwitch ? QVariant(int(*levelSensorValue)) : reading(*levelSensorValue));
    }
    r.insert(QStringLiteral("percent"), reading(percent));
    r.insert(QStringLiteral("pressure"), reading(pressure));
    r.insert(QStringLiteral("temperature"), reading(temperature));
    r.insert(QStringLiteral("acceleration_xyz"), accelerationXyz);
    r.insert(QStringLiteral("cnt"), cnt);
    r.insert(QStringLiteral("lng"), lng);
    r.insert(QStringLiteral("lat"), lat);
    r.insert(QStringLiteral("speed"), speed);
    r.insert(QStringLiteral("signal"), signal);
    r.insert(QStringLiteral("time"), qlonglong(time));
    return r;
}

Record ParameterValueReport::fields() const
{
    return {{QStringLiteral("uri"), uri}, {QStringLiteral("product_id"), productId}, {QStringLiteral("val"), value}};
}

Record TestReport::fields() const
{
    return {{QStringLiteral("uri"), QStringLiteral("test2")},
            {QStringLiteral("content"), content},
            {QStringLiteral("time"), qlonglong(time)}};
}

Record IgnoredReport::fields() const
{
    return {{QStringLiteral("uri"), uri}, {QStringLiteral("product_id"), productId}};
}

Record reportFields(const InstrumentReport& report)
{
    return std::visit([](const auto& r) { return r.fields(); }, report);
}

} // namespace varnel
