// How readings become text, and how an alarm's text is composed.
#include <QtTest>

#include "common/VarnelError.h"
#include "display/AlarmText.h"
#include "display/DisplayFormat.h"
#include "processing/StatusCodes.h"

using namespace varnel;

namespace {
const QVariant kMissing;
}

class DisplayFormatTest : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void nonNumericValueIsRefused();
    void mediumNames_data();
    void mediumNames();
    void alarmText_data();
    void alarmText();
};

void DisplayFormatTest::formats_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QString>("expected");

    // Weight: the unit is chosen before rounding.
    QTest::newRow("weight 999.96 stays kg") << "quality" << QVariant(999.96) << QVariant(0) << "1000.0 kg";
    QTest::newRow("weight 1000 is tonnes") << "quality" << QVariant(1000.0) << QVariant(0) << "1.0 t";
    QTest::newRow("weight 12345.6") << "quality" << QVariant(12345.6) << QVariant(0) << "12.3 t";
    QTest::newRow("weight -1") << "quality" << QVariant(-1.0) << QVariant(0) << "-";
    QTest::newRow("weight -32768") << "quality" << QVariant(-32768.0) << QVariant(0) << "-";
    QTest::newRow("weight missing") << "quality" << kMissing << QVariant(0) << "-";
    QTest::newRow("weight with level fault") << "quality" << QVariant(500.0) << QVariant(116) << "-";
    QTest::newRow("weight with level alarm") << "quality" << QVariant(500.0) << QVariant(2) << "500.0 kg";

    QTest::newRow("level 12") << "percent" << QVariant(12) << QVariant(0) << "12.00";
    QTest::newRow("level -32768 status 0") << "percent" << QVariant(-32768.0) << QVariant(0) << "-";
    QTest::newRow("level -32768.5 whole part") << "percent" << QVariant(-32768.5) << QVariant(0) << "-";
    QTest::newRow("level fault 21") << "percent" << QVariant(40.0) << QVariant(21) << "-";
    QTest::newRow("level low alarm keeps value") << "percent" << QVariant(5.0) << QVariant(1) << "5.00";
    QTest::newRow("level missing") << "percent" << kMissing << QVariant(0) << "-";
    QTest::newRow("level as text") << "percent" << QVariant(QStringLiteral("33.3")) << QVariant(0) << "33.30";

    QTest::newRow("pressure") << "pressure" << QVariant(0.805) << QVariant(0) << "0.81";
    QTest::newRow("pressure fault 121") << "pressure" << QVariant(-0.5) << QVariant(121) << "-";
    QTest::newRow("pressure missing") << "pressure" << kMissing << QVariant(4) << "-";

    QTest::newRow("temperature") << "temperature" << QVariant(-162.25) << QVariant(0) << "-162.2";
    QTest::newRow("temperature status 132") << "temperature" << QVariant(20.0) << QVariant(132) << "-";
    QTest::newRow("temperature high alarm") << "temperature" << QVariant(61.0) << QVariant(2) << "61.0";

    QTest::newRow("height as stored") << "liquid_height" << QVariant(123) << QVariant(0) << "123";
    QTest::newRow("height -32768") << "liquid_height" << QVariant(-32768) << QVariant(0) << "-";
    QTest::newRow("height empty") << "liquid_height" << QVariant(QString()) << QVariant(0) << "-";
    QTest::newRow("height missing") << "liquid_height" << kMissing << QVariant(0) << "-";
    QTest::newRow("height level fault") << "liquid_height" << QVariant(80) << QVariant(116) << "-";
}

void DisplayFormatTest::formats()
{
    QFETCH(QString, function);
    QFETCH(QVariant, value);
    QFETCH(QVariant, status);
    QFETCH(QString, expected);
    QString actual;
    if (function == "quality")
        actual = display::qualityText(value, status);
    else if (function == "percent")
        actual = display::percentText(value, status);
    else if (function == "pressure")
        actual = display::pressureText(value, status);
    else if (function == "temperature")
        actual = display::temperatureText(value, status);
    else
        actual = display::liquidHeightText(value, status);
    QCOMPARE(actual, expected);
}

void DisplayFormatTest::nonNumericValueIsRefused()
{
    // Callers log the failure and show "-"; the formatter itself must not guess.
    QVERIFY_EXCEPTION_THROWN(display::percentText(QStringLiteral("abc"), 0), VarnelError);
    QVERIFY_EXCEPTION_THROWN(display::qualityText(QStringLiteral("abc"), 0), VarnelError);
}

void DisplayFormatTest::mediumNames_data()
{
    QTest::addColumn<QVariant>("media");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("0") << QVariant(0) << "LNG" << false;
    QTest::newRow("4") << QVariant(4) << "CO2" << false;
    QTest::newRow("9") << QVariant(9) << "LPG" << false;
    QTest::newRow("missing") << QVariant() << "-" << false;
    QTest::newRow("empty") << QVariant(QString()) << "-" << false;
    QTest::newRow("10") << QVariant(10) << "" << true;
    QTest::newRow("-1") << QVariant(-1) << "" << true;
}

void DisplayFormatTest::mediumNames()
{
    QFETCH(QVariant, media);
    QFETCH(QString, expected);
    QFETCH(bool, fails);
    if (fails)
        QVERIFY_EXCEPTION_THROWN(display::mediumShortName(media), VarnelError);
    else
        QCOMPARE(display::mediumShortName(media), expected);
}

void DisplayFormatTest::alarmText_data()
{
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("pressure fault, level high")
        << 121 << 2 << 0 << QStringLiteral("压力 液位高 报警") << QStringList{"pressure", "percent"};
    QTest::newRow("all three, in order") << 2 << 1 << 1 << QStringLiteral("压力高 液位低 温度低 报警")
                                         << QStringList{"pressure", "percent", "temperature"};
    QTest::newRow("temperature 132 adds nothing") << 0 << 0 << 132 << QStringLiteral("报警") << QStringList{};
    QTest::newRow("continuous 4 is normal") << 4 << 4 << 4 << QStringLiteral("报警") << QStringList{};
    QTest::newRow("temperature fault") << 0 << 0 << 130 << QStringLiteral("温度 报警") << QStringList{"temperature"};
}

void DisplayFormatTest::alarmText()
{
    QFETCH(int, pressure);
    QFETCH(int, level);
    QFETCH(int, temperature);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    const Record status{{"pressure_status", pressure}, {"percent_status", level}, {"temperature_status", temperature}};
    QString actualText;
    QStringList actualFields;
    display::composeAlarm(status, temperatureNormalCodes(), &actualText, &actualFields);
    QCOMPARE(actualText, text);
    QCOMPARE(actualFields, fields);
}

QTEST_GUILESS_MAIN(DisplayFormatTest)
#include "test_display_format.moc"
