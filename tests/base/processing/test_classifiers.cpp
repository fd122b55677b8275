// The five sensor classifiers and the status code sets, as one table each.
#include <gtest/gtest.h>

#include <QVariant>

#include "LogCapture.h"
#include "common/VarnelError.h"
#include "processing/StatusCodes.h"
#include "processing/dataParseUtil.h"

using namespace varnel;

namespace {

enum class Kind { Pressure, Temperature, Diff, Capacitance, ReedPipe };

const QVariant none;
constexpr int THROWS = -1;

struct ClassifierCase {
    const char* name;
    Kind kind;
    QVariant reading;
    QVariant first;  // pressure: full scale; temperature: alarm pair; levels: standard
    QVariant second; // pressure: alarm pair
    QVariant sensorType = QVariant();
    bool isContinue = false;
    int expected = 0;
    bool logged = false;
};

std::ostream& operator<<(std::ostream& os, const ClassifierCase& c)
{
    return os << c.name;
}

const ClassifierCase kCases[] = {
    // pressure: missing readings win over every threshold
    {"p_missing_number", Kind::Pressure, -32768, 1.6, "0.10,1.20", none, false, 120},
    {"p_missing_text_NULL", Kind::Pressure, "NULL", 1.6, "0.10,1.20", none, false, 120},
    {"p_missing_absent", Kind::Pressure, none, 1.6, none, none, false, 120},
    // sensor type 0: full scale 1.7, twice it is 3.4 and lies below 1.7 + 2
    {"p_type0_at_twice_full", Kind::Pressure, 3.4, 10, none, 0, false, 0},
    {"p_type0_at_twice_full_alarm", Kind::Pressure, 3.4, 10, "0.5,3.0", 0, false, 2},
    {"p_type0_above_twice_full", Kind::Pressure, 3.41, 10, none, 0, false, 120},
    // sensor type 1: full scale 35
    {"p_type1_36", Kind::Pressure, 36, none, none, 1, false, 0},
    {"p_type1_37_5", Kind::Pressure, 37.5, none, none, 1, false, 122},
    {"p_type1_70", Kind::Pressure, 70, none, none, 1, false, 122},
    {"p_type1_70_5", Kind::Pressure, 70.5, none, none, 1, false, 120},
    {"p_type1_minus_0_2", Kind::Pressure, -0.2, none, none, 1, false, 0},
    {"p_type1_minus_0_21", Kind::Pressure, -0.21, none, none, 1, false, 121},
    {"p_type1_as_text", Kind::Pressure, 37.5, none, none, " 1 ", false, 122},
    // sensor type 2: full scale 3.5
    {"p_type2_5_6", Kind::Pressure, 5.6, none, none, 2, false, 122},
    {"p_type2_7_1", Kind::Pressure, 7.1, none, none, 2, false, 120},
    // another sensor type keeps the stored full scale
    {"p_type7_stored_full_20_5", Kind::Pressure, 20.5, 10, none, 7, false, 120},
    {"p_type7_stored_full_12_5", Kind::Pressure, 12.5, 10, none, 7, false, 122},
    {"p_stored_full_as_text", Kind::Pressure, 12.5, "10", none, none, false, 122},
    // no full scale: only a missing reading is judged
    {"p_no_full_scale", Kind::Pressure, 5, none, none, none, false, 0},
    {"p_no_full_scale_negative", Kind::Pressure, -1, none, none, none, false, 0},
    {"p_no_full_scale_continuous", Kind::Pressure, -1, none, none, none, true, 4},
    {"p_empty_full_scale", Kind::Pressure, -1, "", none, none, false, 0},
    // alarm pair: inclusive thresholds, a low threshold of 0 never alarms
    {"p_low_zero_no_alarm", Kind::Pressure, 0, 1.6, "0.00,1.60", none, false, 0},
    {"p_high_inclusive", Kind::Pressure, 1.60, 1.6, "0.00,1.60", none, false, 2},
    {"p_low_inclusive", Kind::Pressure, 0.50, 1.6, "0.50,1.60", none, false, 1},
    {"p_above_low", Kind::Pressure, 0.51, 1.6, "0.50,1.60", none, false, 0},
    {"p_normal_continuous", Kind::Pressure, 1.0, 1.6, "0.50,1.60", none, true, 4},
    {"p_alarm_without_comma", Kind::Pressure, 2.0, 1.6, "0.5", none, false, 0},
    {"p_alarm_three_parts", Kind::Pressure, 1.0, 1.6, "0.1,0.5,1.0", none, false, 0},
    {"p_alarm_not_numbers", Kind::Pressure, 1.0, 1.6, "abc,1.6", none, false, 0, true},
    {"p_full_scale_not_number", Kind::Pressure, 1.0, "abc", none, none, false, 0, true},
    {"p_reading_not_number", Kind::Pressure, "abc", 1.6, none, none, true, 4, true},
    {"p_type_with_fraction", Kind::Pressure, 1.0, 1.6, none, "1.5", false, THROWS, true},
    {"p_type_not_number", Kind::Pressure, 1.0, 1.6, none, "x", false, THROWS, true},
    {"p_type_real_fraction", Kind::Pressure, 1.0, 1.6, none, 1.5, false, THROWS, true},

    // temperature: fault bounds strict, alarm thresholds inclusive
    {"t_100", Kind::Temperature, 100, none, none, none, false, 0},
    {"t_100_1", Kind::Temperature, 100.1, none, none, none, false, 130},
    {"t_minus_205", Kind::Temperature, -205, none, none, none, false, 0},
    {"t_minus_205_1", Kind::Temperature, -205.1, none, none, none, false, 131},
    {"t_missing", Kind::Temperature, -32768, "-10,60", none, none, false, 131},
    {"t_low_inclusive", Kind::Temperature, -10, "-10,60", none, none, false, 1},
    {"t_high_inclusive", Kind::Temperature, 60, "-10,60", none, none, false, 2},
    {"t_between", Kind::Temperature, 59, "-10,60", none, none, false, 0},
    {"t_between_continuous", Kind::Temperature, 59, "-10,60", none, none, true, 4},
    {"t_low_without_sign_rule", Kind::Temperature, -196, "-150,60", none, none, false, 1},
    {"t_alarm_without_comma", Kind::Temperature, 70, "60", none, none, false, 0},
    {"t_reading_as_text", Kind::Temperature, "25.5", "-10,20", none, none, false, 2},
    {"t_reading_absent", Kind::Temperature, none, "-10,60", none, none, false, 0, true},
    {"t_reading_not_number", Kind::Temperature, "warm", none, none, none, true, 4, true},
    {"t_alarm_not_numbers", Kind::Temperature, 20, "low,high", none, none, false, 0, true},

    // differential pressure
    {"d_missing", Kind::Diff, -32768, 10, none, none, false, 115},
    {"d_at_minus_one", Kind::Diff, -1.0, none, none, none, false, 0},
    {"d_below_minus_one_without_standard", Kind::Diff, -1.01, none, none, none, false, 113},
    {"d_twice_standard", Kind::Diff, 20, 10, none, none, false, 0},
    {"d_above_twice_standard", Kind::Diff, 20.1, 10, none, none, false, 114},
    {"d_standard_as_text", Kind::Diff, 20.1, "10", none, none, false, 114},
    {"d_empty_standard", Kind::Diff, 500, "", none, none, false, 0},
    {"d_standard_not_number", Kind::Diff, 500, "ten", none, none, false, 0, true},
    {"d_reading_absent", Kind::Diff, none, 10, none, none, false, 0, true},

    // capacitance: lower bound first number - 10, upper bound third number + 10
    {"c_missing", Kind::Capacitance, -32768, "50.0,200.0,180.0", none, none, false, 103},
    {"c_below_lower", Kind::Capacitance, 39.9, "50.0,200.0,180.0", none, none, false, 22},
    {"c_at_lower", Kind::Capacitance, 40, "50.0,200.0,180.0", none, none, false, 0},
    {"c_at_upper", Kind::Capacitance, 190, "50.0,200.0,180.0", none, none, false, 0},
    {"c_above_upper", Kind::Capacitance, 190.1, "50.0,200.0,180.0", none, none, false, 21},
    {"c_middle_number_ignored", Kind::Capacitance, 195, "50.0,200.0,180.0", none, none, false, 21},
    {"c_no_standard", Kind::Capacitance, 5000, none, none, none, false, 0},
    {"c_two_numbers", Kind::Capacitance, 5000, "50.0,200.0", none, none, false, 0, true},
    {"c_not_numbers", Kind::Capacitance, 5000, "a,b,c", none, none, false, 0, true},

    // reed pipe
    {"r_zero", Kind::ReedPipe, 0, none, none, none, false, 0},
    {"r_positive", Kind::ReedPipe, 750, none, none, none, false, 0},
    {"r_negative", Kind::ReedPipe, -1, none, none, none, false, 116},
    {"r_missing", Kind::ReedPipe, -32768, none, none, none, false, 116},
    {"r_not_number", Kind::ReedPipe, "x", none, none, none, false, 0, true},
};

class ClassifierTable : public ::testing::TestWithParam<ClassifierCase> {};

int classify(const ClassifierCase& c, ErrorLog* log)
{
    switch (c.kind) {
    case Kind::Pressure:
        return dataParseUtil::getPressuerStatusByVal(c.reading, c.first, c.second, c.isContinue, c.sensorType, log);
    case Kind::Temperature:
        return dataParseUtil::getTemperatureStatusByval(c.reading, c.first, c.isContinue, log);
    case Kind::Diff:
        return dataParseUtil::getDiffLiquidStatus(c.reading, c.first, log);
    case Kind::Capacitance:
        return dataParseUtil::getCapacitanceLiquidStatus(c.reading, c.first, log);
    case Kind::ReedPipe:
        return dataParseUtil::getDryReedPipeLiquidStatus(c.reading, 3, log);
    }
    return -100;
}

TEST_P(ClassifierTable, GivesTheStatusCodeAndLogsOnlyFailures)
{
    const ClassifierCase& c = GetParam();
    test::LogCapture capture;
    if (c.expected == THROWS) {
        EXPECT_THROW(classify(c, capture.log()), VarnelError);
    } else {
        EXPECT_EQ(classify(c, capture.log()), c.expected);
    }
    EXPECT_EQ(!capture.empty(), c.logged) << capture.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifierTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClassifierCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(StatusCodeSets, NormalSetsAndFaultCodesAgreeOnEveryCode)
{
    struct Row {
        int code;
        bool levelNormal, pressureNormal, temperatureNormal, fault;
        const char* label;
    };
    const Row rows[] = {
        {0, true, true, true, false, ""},        {1, false, false, false, false, ""},
        {2, false, false, false, false, ""},     {4, true, true, true, false, ""},
        {3, false, false, false, true, "E2"},    {5, false, false, false, true, "E1"},
        {21, false, false, false, true, "EH"},   {22, false, false, false, true, "EL"},
        {103, false, false, false, true, "E3"},  {112, false, false, false, true, "E12"},
        {116, false, false, false, true, "E16"}, {120, false, false, false, true, "E20"},
        {131, false, false, false, true, "E31"}, {132, false, false, true, true, "E32"},
        {133, false, false, false, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(isLevelNormal(r.code), r.levelNormal);
        EXPECT_EQ(isPressureNormal(r.code), r.pressureNormal);
        EXPECT_EQ(isTemperatureNormal(r.code), r.temperatureNormal);
        EXPECT_EQ(isFaultCode(r.code), r.fault);
        EXPECT_EQ(faultCodeLabels().value(r.code), QString::fromLatin1(r.label));
    }
    EXPECT_EQ(faultCodeLabels().size(), 22);
}

} // namespace
