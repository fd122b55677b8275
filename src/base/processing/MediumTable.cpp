#include "processing/MediumTable.h"

namespace varnel {

const QMap<int, double> MEDIA_DENSITY{
    {0, 0.45}, {1, 0.8060844}, {2, 1.3953961}, {3, 1.1411722}, {4, 1.1784626}, {5, 1.231}, {6, 1.0},
};

const QMap<int, QString>& mediumShortNames()
{
    static const QMap<int, QString>* names = new QMap<int, QString>{
        {0, QStringLiteral("LNG")}, {1, QStringLiteral("N2")},  {2, QStringLiteral("Ar")},   {3, QStringLiteral("O2")},
        {4, QStringLiteral("CO2")}, {5, QStringLiteral("N2O")}, {6, QStringLiteral("User")}, {7, QStringLiteral("H2")},
        {8, QStringLiteral("CNG")}, {9, QStringLiteral("LPG")},
    };
    return *names;
}

QString mediumShortName(int code)
{
    return mediumShortNames().value(code);
}

} // namespace varnel
