#include "link/TelemetryReport.h"

#include "common/NoReading.h"
#include "common/NumberText.h"
#include "link/PayloadReader.h"

namespace varnel {

namespace {

// A reading divided into its unit and rounded; the missing marker stays a
// whole number so the processing side can tell it apart.
QVariant scaledReading(qint16 raw, double divisor, int places)
{
    if (raw == kNoReading)
        return int(kNoReading);
    return roundTo(raw / divisor, places);
}

// Level sensor reading by sensor type: differential pressure and capacitance
// in tenths, reed-switch types 2/3 in tens, 4/5 as read. Invalid otherwise.
QVariant levelSensorValue(int type, qint16 raw)
{
    if (type < 0 || type > 5)
        return {};
    if (raw == kNoReading)
        return int(kNoReading);
    switch (type) {
    case 0:
    case 1:
        return raw * 0.1;
    case 2:
    case 3:
        return int(raw) * 10;
    default:
        return int(raw);
    }
}

} // namespace

Record telemetryRecord(const QByteArray& payload)
{
    const PayloadReader in(payload);
    Record r;
    r.insert(QStringLiteral("uri"), QStringLiteral("o2"));
    r.insert(QStringLiteral("product_id"), productIdOf(in.u32(0)));
    const int sensorType = in.u8(5);
    r.insert(QStringLiteral("l_sensor_type"), sensorType);
    const QVariant level = levelSensorValue(sensorType, in.i16(6));
    if (level.isValid())
        r.insert(QStringLiteral("l_sensor_val"), level);
    r.insert(QStringLiteral("percent"), scaledReading(in.i16(8), 10.0, 1));
    r.insert(QStringLiteral("pressure"), scaledReading(in.i16(10), 1000.0, 3));
    r.insert(QStringLiteral("temperature"), scaledReading(in.i16(12), 10.0, 1));
    r.insert(QStringLiteral("acceleration_xyz"), QStringLiteral("%1,%2,%3")
                                                     .arg(int(in.i8(14)))
                                                     .arg(int(in.i8(15)))
                                                     .arg(int(in.i8(16))));
    r.insert(QStringLiteral("cnt"), int(in.u16(17)));
    r.insert(QStringLiteral("lng"), numberText(in.f64(19)));
    r.insert(QStringLiteral("lat"), numberText(in.f64(27)));
    r.insert(QStringLiteral("speed"), in.f32(35));
    r.insert(QStringLiteral("signal"), int(in.u8(39)));
    r.insert(QStringLiteral("time"), qlonglong(in.u32(40)));
    return r;
}

} // namespace varnel
