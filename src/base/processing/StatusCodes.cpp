#include "processing/StatusCodes.h"

namespace varnel {

const QMap<int, QString>& faultCodeLabels()
{
    static const QMap<int, QString>* labels = new QMap<int, QString>{
        {3, QStringLiteral("E2")},    {5, QStringLiteral("E1")},    {8, QStringLiteral("E2")},
        {9, QStringLiteral("E1")},    {21, QStringLiteral("EH")},   {22, QStringLiteral("EL")},
        {23, QStringLiteral("E1")},   {24, QStringLiteral("E2")},   {103, QStringLiteral("E3")},
        {110, QStringLiteral("E10")}, {111, QStringLiteral("E11")}, {112, QStringLiteral("E12")},
        {113, QStringLiteral("E13")}, {114, QStringLiteral("E14")}, {115, QStringLiteral("E15")},
        {116, QStringLiteral("E16")}, {120, QStringLiteral("E20")}, {121, QStringLiteral("E21")},
        {122, QStringLiteral("E22")}, {130, QStringLiteral("E30")}, {131, QStringLiteral("E31")},
        {132, QStringLiteral("E32")},
    };
    return *labels;
}

bool isFaultCode(int code)
{
    return faultCodeLabels().contains(code);
}

const QList<int>& levelNormalCodes()
{
    static const QList<int> codes{status::NORMAL, status::NORMAL_CONTINUOUS};
    return codes;
}

const QList<int>& pressureNormalCodes()
{
    static const QList<int> codes{status::NORMAL, status::NORMAL_CONTINUOUS};
    return codes;
}

const QList<int>& temperatureNormalCodes()
{
    static const QList<int> codes{status::NORMAL, status::NORMAL_CONTINUOUS, status::NO_TEMPERATURE_SENSOR};
    return codes;
}

bool isLevelNormal(int code)
{
    return levelNormalCodes().contains(code);
}

bool isPressureNormal(int code)
{
    return pressureNormalCodes().contains(code);
}

bool isTemperatureNormal(int code)
{
    return temperatureNormalCodes().contains(code);
}

} // namespace varnel
