#include "display/AlarmText.h"

#include "display/DisplayFormat.h"

namespace varnel::display {

void composeAlarm(const Record& status, const QList<int>& temperatureNormal, QString* text, QStringList* fields)
{
    struct Quantity {
        const char* column;
        const char* low;
        const char* high;
        const char* other;
        const char* name;
        bool temperature;
    };
    static const Quantity quantities[] = {
        {"pressure_status", "压力低 ", "压力高 ", "压力 ", "pressure", false},
        {"percent_status", "液位低 ", "液位高 ", "液位 ", "percent", false},
        {"temperature_status", "温度低 ", "温度高 ", "温度 ", "temperature", true},
    };
    QString composed;
    QStringList names;
    for (const Quantity& q : quantities) {
        const QVariant value = status.value(QLatin1String(q.column));
        const int code = value.toInt();
        const bool normal = q.temperature ? (isMissing(value) || temperatureNormal.contains(code))
                                          : isLevelOrPressureNormal(value);
        if (normal)
            continue;
        composed += QString::fromUtf8(code == 1 ? q.low : code == 2 ? q.high : q.other);
        names.append(QLatin1String(q.name));
    }
    *text = composed + QStringLiteral("报警");
    *fields = names;
}

} // namespace varnel::display
