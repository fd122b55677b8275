#pragma once
// The alarm thresholds an instrument currently uses, read from their stored
// texts ("low,high") the way the classifiers read them, so a chart line is
// drawn only where a reading would really raise that alarm.
#include <QVariant>
#include <optional>

namespace varnel::trend {

struct Thresholds {
    std::optional<double> low;
    std::optional<double> high;
    bool any() const { return low.has_value() || high.has_value(); }
};

// liquid_alarm: two whole percentages, low below high; a low of 0 never alarms.
Thresholds levelThresholds(const QVariant& liquidAlarm);
// pressure_alarm: two numbers (MPa); a low of 0 or less never alarms.
Thresholds pressureThresholds(const QVariant& pressureAlarm);
// temperature_alarm: two numbers (℃); the low has no sign condition.
Thresholds temperatureThresholds(const QVariant& temperatureAlarm);

} // namespace varnel::trend
