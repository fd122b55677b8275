#pragma once
// The telemetry report of an "o2" message: the instrument's 40 bytes followed
// by the 4-byte receive time the serial link appends.
#include <QByteArray>
#include <QString>

#include "common/InstrumentReport.h"

namespace varnel {

constexpr int kTelemetryPayloadSize = 44;
// The notice for an "o2" report of another length.
inline const QString kTelemetryLengthNotice = QStringLiteral("the O2 length is not right ...");

// Decodes the report field by field. Throws VarnelError on a short payload.
TelemetryReport telemetryReport(const QByteArray& payload);

} // namespace varnel
