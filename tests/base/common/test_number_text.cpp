// Number text form, exact decimal rounding and fixed-point text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/NumberText.h"

using varnel::fixedText;
using varnel::numberText;
using varnel::roundTo;

namespace {

// The single-precision value nearest to `v`, widened back.
double f32(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

struct TextCase {
    double value;
    const char* text;
};

struct RoundCase {
    double value;
    int places;
    double expected;
    const char* why;
};

} // namespace

TEST(NumberText, ShortestRoundTripTextInPlainOrExponentForm)
{
    const TextCase cases[] = {
        // whole numbers keep one decimal
        {120.0, "120.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {118.5, "118.5"},
        {-118.5, "-118.5"},
        // widened single-precision values are not shortened to the float's digits
        {f32(0.05), "0.05000000074505806"},
        {f32(1.2), "1.2000000476837158"},
        {f32(12.34), "12.34000015258789"},
        {0.1 + 0.2, "0.30000000000000004"},
        // the plain/exponent boundaries
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {-1.5e-07, "-1.5e-07"},
        {123456789012345.0, "123456789012345.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e+16"},
        {1e22, "1e+22"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        // not finite
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(numberText(c.value).toStdString(), c.text) << "value " << c.text;
}

TEST(NumberText, RoundsTheExactBinaryValueWithTiesToEven)
{
    const RoundCase cases[] = {
        {f32(0.05), 1, 0.1, "float 0.05 lies just above 0.05"},
        {f32(1.2), 6, 1.2, "float noise beyond 6 places"},
        {f32(12.34), 1, 12.3, ""},
        {f32(56.78), 1, 56.8, "float 56.78 lies below, still rounds up"},
        {f32(0.1), 6, 0.1, ""},
        {f32(1.6), 6, 1.6, ""},
        {f32(3.14159), 6, 3.14159, ""},
        {0.25, 1, 0.2, "exact tie to even"},
        {0.125, 2, 0.12, "exact tie to even"},
        {0.375, 2, 0.38, "exact tie to even, upwards"},
        {-0.125, 2, -0.12, "negative exact tie"},
        {0.35, 1, 0.3, "double of 0.35 lies below: not a tie"},
        {0.1235, 3, 0.123, "double of 0.1235 lies below"},
        {2.675, 2, 2.67, "double of 2.675 lies below"},
        {9.995, 2, 9.99, "double of 9.995 lies below"},
        {1.0000005, 6, 1.000001, "double of 1.0000005 lies above"},
        {5e-07, 6, 0.0, "double of 5e-07 lies below"},
        {99.95, 1, 100.0, "carry into a new digit"},
        {0.5, 0, 0.0, ""},
        {1.5, 0, 2.0, ""},
        {2.5, 0, 2.0, ""},
        {-2.5, 0, -2.0, ""},
        {-12.5 / 10, 1, -1.2, "exact -1.25"},
        {123.456, -1, 120.0, "tens"},
        {1234.5, -2, 1200.0, "hundreds"},
        {7571.0, -3, 8000.0, "whole number to thousands"},
        {-450.0, -2, -400.0, "whole exact tie to even"},
        {120.0, 1, 120.0, "nothing to round"},
        {1e300, 3, 1e300, "huge whole number unchanged"},
        {-32768.0 / 10, 1, -3276.8, ""},
    };
    for (const RoundCase& c : cases) {
        const double got = roundTo(c.value, c.places);
        EXPECT_EQ(got, c.expected) << numberText(c.value).toStdString() << " to " << c.places << " places gave "
                                   << numberText(got).toStdString() << " (" << c.why << ")";
    }
}

TEST(NumberText, RoundingKeepsTheSignOfZeroAndPassesNonFiniteThrough)
{
    EXPECT_TRUE(std::signbit(roundTo(-0.5, 0)));
    EXPECT_TRUE(std::signbit(roundTo(-0.04, 1)));
    EXPECT_FALSE(std::signbit(roundTo(0.04, 1)));
    EXPECT_EQ(numberText(roundTo(-0.04, 1)), QStringLiteral("-0.0"));
    EXPECT_TRUE(std::isnan(roundTo(std::nan(""), 2)));
    EXPECT_EQ(roundTo(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

TEST(NumberText, RoundedValuesReadAsTheirShortDecimal)
{
    // What the parameter texts are made of: rounding, then the text form.
    const TextCase cases[] = {
        {roundTo(f32(1.2), 6), "1.2"},     {roundTo(f32(0.05), 1), "0.1"},   {roundTo(f32(0.05), 3), "0.05"},
        {roundTo(f32(100.0), 6), "100.0"}, {roundTo(f32(1e-6), 6), "1e-06"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(numberText(c.value).toStdString(), c.text);
}

TEST(NumberText, FixedTextWritesExactlyTheGivenDecimals)
{
    struct FixedCase {
        double value;
        int places;
        const char* text;
    } const cases[] = {
        {0.1, 2, "0.10"},
        {1.6, 2, "1.60"},
        {-0.5, 0, "-0"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {2.675, 2, "2.67"},
        {1234.5678, 3, "1234.568"},
        {-0.0, 2, "-0.00"},
        {1e16, 1, "10000000000000000.0"},
    };
    for (const FixedCase& c : cases)
        EXPECT_EQ(fixedText(c.value, c.places).toStdString(), c.text);
}
