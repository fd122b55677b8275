#pragma once
// The telemetry record of an "o2" report: the instrument's 40 bytes followed
// by the 4-byte receive time the serial link appends.
#include <QByteArray>
#include <QString>

#include "common/Record.h"

namespace varnel {

constexpr int kTelemetryPayloadSize = 44;
// The notice for an "o2" report of another length.
inline const QString kTelemetryLengthNotice = QStringLiteral("the O2 length is not right ...");

// Builds the record field by field. Throws VarnelError on a short payload.
// Keys: uri, product_id, l_sensor_type, l_sensor_val (only for sensor types
// 0..5), percent, pressure, temperature, acceleration_xyz, cnt, lng, lat,
// speed, signal, time.
Record telemetryRecord(const QByteArray& payload);

} // namespace varnel
