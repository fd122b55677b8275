#pragma once
// The five sensor classifiers: one reading and the instrument's stored
// thresholds in, one status code out. Thresholds arrive as stored (number,
// text, or a null QVariant for none). A classifier that meets a value it
// cannot read logs it and returns the code reached so far; only an unreadable
// pressure sensor type has no code to fall back on and throws VarnelError.
//
// `errlog` null means the process-wide error log.
#include <QVariant>

namespace varnel {

class ErrorLog;

class dataParseUtil {
public:
    static int getPressuerStatusByVal(const QVariant& val, const QVariant& pressure_stand_full,
                                      const QVariant& pressure_alarm, bool is_continue = true,
                                      const QVariant& psensorType = QVariant(), ErrorLog* errlog = nullptr);
    static int getTemperatureStatusByval(const QVariant& val, const QVariant& temperature_alarm,
                                         bool is_continue = true, ErrorLog* errlog = nullptr);
    static int getDiffLiquidStatus(const QVariant& diff_val, const QVariant& stand_full = QVariant(),
                                   ErrorLog* errlog = nullptr);
    static int getCapacitanceLiquidStatus(const QVariant& capacitanceVal,
                                          const QVariant& capacitance_stand = QVariant(), ErrorLog* errlog = nullptr);
    static int getDryReedPipeLiquidStatus(const QVariant& l_sensor_val, const QVariant& l_sensor_type = QVariant(),
                                          ErrorLog* errlog = nullptr);
};

} // namespace varnel
