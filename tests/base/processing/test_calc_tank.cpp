// Medium table, weight and remaining quantity texts, and the level alarm status.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "common/VarnelError.h"
#include "processing/CalcTank.h"
#include "processing/MediumTable.h"

using namespace varnel;

namespace {

const QVariant none;

CalcTank tank(const QVariant& media, const QVariant& userDensity, const QVariant& volume, const QVariant& percent,
              const QVariant& liquidAlarm, ErrorLog* log)
{
    return CalcTank(QStringLiteral("201001"), 1700000000, 1, 2400, volume, media, userDensity, liquidAlarm, percent,
                    log);
}

struct WeightCase {
    const char* name;
    QVariant media;
    QVariant userDensity;
    QVariant volume;
    QVariant percent;
    const char* quality;
    const char* maxneedkg;
    bool logged;
};

TEST(CalcTankWeight, TextsWithOneDecimalAsPrintfFormatsThem)
{
    const WeightCase cases[] = {
        {"lng_half", 0, none, 1000, 50, "225.0", "180.0", false},
        {"lng_above_90", 0, none, 1000, 95, "427.5", "-22.5", false},
        {"lng_double_just_below_tie", 0, none, 1000, 33.3, "149.8", "255.2", false},
        {"n2_half", 1, none, 1000, 50, "403.0", "322.4", false},
        {"code_as_text", "1", none, 1000, 50, "403.0", "322.4", false},
        {"volume_as_text", 0, none, "1000", 50, "225.0", "180.0", false},
        {"user_medium_without_density", 6, none, 1000, 50, "-32768.0", "-32768.0", false},
        {"user_medium_density_zero", 6, 0.0, 1000, 50, "-32768.0", "-32768.0", false},
        {"h2_user_density", 7, 0.07, 1000, 50, "35.0", "28.0", false},
        {"code_above_table_uses_user_density", 12, 0.5, 1000, 50, "250.0", "200.0", false},
        {"negative_code", -1, none, 1000, 50, "-32768.0", "-32768.0", true},
        {"code_not_number", "gas", none, 1000, 50, "-32768.0", "-32768.0", true},
        {"volume_not_number", 0, none, "big", 50, "-32768.0", "-32768.0", true},
        {"user_density_not_number", 7, "light", 1000, 50, "-32768.0", "-32768.0", true},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        const Record w = tank(c.media, c.userDensity, c.volume, c.percent, none, capture.log()).getWeightByPercent();
        EXPECT_EQ(w.value(QStringLiteral("quality")).toString(), QString::fromLatin1(c.quality));
        EXPECT_EQ(w.value(QStringLiteral("maxneedkg")).toString(), QString::fromLatin1(c.maxneedkg));
        EXPECT_EQ(!capture.empty(), c.logged) << capture.text().toStdString();
    }
}

TEST(CalcTankLevelAlarm, LowAndHighFromTheWholeNumberPair)
{
    struct Case {
        const char* name;
        QVariant pair;
        double percent;
        int expected; // -1: fails
    };
    const Case cases[] = {
        {"at_low", "10,90", 10, 1},
        {"just_above_low", "10,90", 10.1, 0},
        {"at_high", "10,90", 90, 2},
        {"between", "10,90", 50, 0},
        {"blanks_around_parts", " 10 , 90 ", 10, 1},
        {"low_zero_never_low", "0,90", 0, 0},
        {"low_zero_high_still_works", "0,90", 95, 2},
        {"low_above_high_low_side", "90,10", 5, 0},
        {"low_above_high_high_side", "90,10", 95, 0},
        {"equal_pair", "50,50", 50, 0},
        {"no_comma", "90", 95, 0},
        {"three_parts", "10,50,90", 95, 0},
        {"no_pair", none, 95, 0},
        {"fraction_in_pair", "10.5,90", 50, -1},
        {"text_in_pair", "low,90", 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        const CalcTank t = tank(0, none, 1000, c.percent, c.pair, capture.log());
        if (c.expected < 0) {
            EXPECT_THROW(t.getPercentStatus(), VarnelError);
            EXPECT_FALSE(capture.empty());
        } else {
            EXPECT_EQ(t.getPercentStatus(), c.expected);
            EXPECT_TRUE(capture.empty()) << capture.text().toStdString();
        }
    }
}

TEST(MediumTable, ShortNamesAndFixedDensities)
{
    const char* names[] = {"LNG", "N2", "Ar", "O2", "CO2", "N2O", "User", "H2", "CNG", "LPG"};
    for (int code = 0; code < 10; ++code)
        EXPECT_EQ(mediumShortName(code), QString::fromLatin1(names[code])) << code;
    EXPECT_TRUE(mediumShortName(10).isEmpty());
    EXPECT_TRUE(mediumShortName(-1).isEmpty());

    const std::pair<int, double> densities[] = {{0, 0.45},      {1, 0.8060844}, {2, 1.3953961}, {3, 1.1411722},
                                                {4, 1.1784626}, {5, 1.231},     {6, 1.0}};
    for (const auto& [code, density] : densities)
        EXPECT_DOUBLE_EQ(MEDIA_DENSITY.value(code), density) << code;
    EXPECT_FALSE(MEDIA_DENSITY.contains(7));
}

} // namespace
