#pragma once
// The reports the serial link hands to the processing thread, one struct per
// kind, so the compiler checks every field name. A report becomes a generic
// record (fields()) only where it meets the database writers or a log line.
#include <QString>
#include <QVariant>
#include <optional>
#include <variant>

#include "common/NoReading.h"
#include "common/Record.h"

namespace varnel {

// An "o2" report: the instrument's readings in their units, kNoReading where
// the instrument measured nothing, and the gateway's receive time.
struct TelemetryReport {
    QString productId;
    int levelSensorType = 0;
    // Sensor types 0..5 only: differential pressure and capacitance in
    // tenths, reed switches 2/3 in tens, 4/5 as read.
    std::optional<double> levelSensorValue;
    double percent = kNoReading;
    double pressure = kNoReading;
    double temperature = kNoReading;
    QString accelerationXyz; // "x,y,z"
    int cnt = 0;
    QString lng; // number text form
    QString lat;
    double speed = 0; // the single-precision value widened
    int signal = 0;
    qint64 time = 0; // Unix seconds

    // uri "o2", product_id, l_sensor_type, l_sensor_val (types 0..5),
    // percent, pressure, temperature, acceleration_xyz, cnt, lng, lat,
    // speed, signal, time. Readings are doubles, except that the missing
    // marker and the reed-switch readings stay whole numbers (int).
    Record fields() const;
};

// A parameter report ("put_s0", ...) or the user-IP answer "i0".
struct ParameterValueReport {
    QString uri;
    QString productId;
    QVariant value; // a whole number, a double or a text, as the URI's row decodes it

    Record fields() const; // uri, product_id, val
};

// A test record for test2_data. No part of the station sends one.
struct TestReport {
    QString content;
    qint64 time = 0;

    Record fields() const; // uri "test2", content, time
};

// A report the processing thread drops unread (the concentrator's "o4").
struct IgnoredReport {
    QString uri;
    QString productId;

    Record fields() const; // uri, product_id
};

using InstrumentReport = std::variant<TelemetryReport, ParameterValueReport, TestReport, IgnoredReport>;

Record reportFields(const InstrumentReport& report);

} // namespace varnel
