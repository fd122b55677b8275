#include "link/TelemetryReport.h"

#include "common/NumberText.h"
#include "link/PayloadReader.h"

namespace varnel {

namespace {

// A reading divided into its unit and rounded; the missing marker is kept.
double scaledReading(qint16 raw, double divisor, int places)
{
    if (raw == kNoReading)
        return kNoReading;
    return roundTo(raw / divisor, places);
}

// Level sensor reading by sensor type: differential pressure and capacitance
// in tenths, reed-switch types 2/3 in tens, 4/5 as read. Nothing otherwise.
std::optional<double> levelSensorValue(int type, qint16 raw)
{
    if (type < 0 || type > 5)
        return std::nullopt;
    if (raw == kNoReading)
        return kNoReading;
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

TelemetryReport telemetryReport(const QByteArray& payload)
{
    const PayloadReader in(payload);
    TelemetryReport r;
    r.productId = productIdOf(in.u32(0));
    r.levelSensorType = in.u8(5);
    r.levelSensorValue = levelSensorValue(r.levelSensorType, in.i16(6));
    r.percent = scaledReading(in.i16(8), 10.0, 1);
    r.pressure = scaledReading(in.i16(10), 1000.0, 3);
    r.temperature = scaledReading(in.i16(12), 10.0, 1);
    r.accelerationXyz = QStringLiteral("%1,%2,%3").arg(int(in.i8(14))).arg(int(in.i8(15))).arg(int(in.i8(16)));
    r.cnt = in.u16(17);
    r.lng = numberText(in.f64(19));
    r.lat = numberText(in.f64(27));
    r.speed = in.f32(35);
    r.signal = in.u8(39);
    r.time = in.u32(40);
    return r;
}

} // namespace varnel
