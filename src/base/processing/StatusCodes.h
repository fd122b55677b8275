#pragma once
// Status codes of level, pressure and temperature, the sets that count as
// normal for alarm decisions, and the fault codes whose readings are blanked.
#include <QList>
#include <QMap>
#include <QString>

namespace varnel {

namespace status {
constexpr int NORMAL = 0;
constexpr int LOW_ALARM = 1;
constexpr int HIGH_ALARM = 2;
constexpr int NORMAL_CONTINUOUS = 4;
constexpr int CAPACITANCE_HIGH = 21;
constexpr int CAPACITANCE_LOW = 22;
constexpr int CAPACITANCE_NO_READING = 103;
constexpr int DIFF_BELOW_MIN = 113;
constexpr int DIFF_ABOVE_MAX = 114;
constexpr int DIFF_NO_READING = 115;
constexpr int LEVEL_UNUSABLE = 116;
constexpr int PRESSURE_NO_READING = 120;
constexpr int PRESSURE_BELOW_MIN = 121;
constexpr int PRESSURE_ABOVE_MAX = 122;
constexpr int TEMPERATURE_ABOVE_MAX = 130;
constexpr int TEMPERATURE_BELOW_MIN = 131;
constexpr int NO_TEMPERATURE_SENSOR = 132;
} // namespace status

// Fault code -> display label ("E16", "EH", ...). A reading whose status is
// one of these is shown as "-".
const QMap<int, QString>& faultCodeLabels();
bool isFaultCode(int code);

// Level and pressure: 0 and 4. Temperature: 0, 4 and 132.
const QList<int>& levelNormalCodes();
const QList<int>& pressureNormalCodes();
const QList<int>& temperatureNormalCodes();

bool isLevelNormal(int code);
bool isPressureNormal(int code);
bool isTemperatureNormal(int code);

} // namespace varnel
