// The evaluation's steps as a decision, without a database: one realtime row
// (as looked up) and one report in, statuses, height, weight, online state,
// acknowledgement changes, alarm output and base-data asks out.
#include "ProcessingFixture.h"

#include "processing/TelemetryEvaluation.h"

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr qint64 T0 = 1700000000;
const QVariant null;

struct Reports : ProcessingFixture {
    using ProcessingFixture::telemetry;
};

// A tank with complete base data, normal on every quantity, last heard 10
// minutes ago, under the names the lookup gives.
Record baseRow(const Fields& changes)
{
    // clang-format off
    Record row{{"product_version", "LT200"},     {"vessel_type", 1},          {"vessel_diameter", 2400},
               {"nominal_volume", 1000},         {"media", 0},                {"dataup_interval", 3600},
               {"update_time", T0 - 600},        {"pressure_stand_full", 1.6}, {"pressure_alarm", "0.10,1.20"},
               {"temperature_alarm", "-196,60"}, {"liquid_alarm", "10,90"},   {"oldp_status", 0},
               {"oldt_status", 0},               {"oldl_status", 0},          {"pressure_confirm", 0},
               {"temperature_confirm", 0},       {"percent_confirm", 0}};
    // clang-format on
    for (const auto& [key, value] : changes) {
        if (value.isValid())
            row.insert(QString::fromLatin1(key), value);
        else
            row.remove(QString::fromLatin1(key));
    }
    return row;
}

using Alarm = Evaluation::AlarmOutput;

struct StepCase {
    const char* name;
    bool known;
    Fields row;    // changes to the base row; an invalid value removes the column
    Fields report; // changes to the report
    int level, storedLevel, pressure, temperature;
    std::optional<qint64> height;
    double quality; // -32768: no weight
    bool online;
    const char* confirms; // pressure, temperature, level: K keep, C clear, R raise
    Alarm alarm;
    int fetches;
    bool unreadableBaseData = false;
    const char* models = "TX"; // no model of the base row: no temperature
};

std::ostream& operator<<(std::ostream& os, const StepCase& c)
{
    return os << c.name;
}

const StepCase kSteps[] = {
    // steps 1 and 10: online unless three intervals went by
    // clang-format off
    {"online_at_three_intervals", true, {{"update_time", T0 - 3 * 3600}}, {}, 0, 0, 0, 132, 10, 225, true, "CCC",
     Alarm::Leave, 0},
    {"offline_past_three_intervals", true, {{"update_time", T0 - 3 * 3600 - 1}}, {}, 0, 0, 0, 132, 10, 225, false,
     "CCC", Alarm::Leave, 0},
    {"own_interval", true, {{"dataup_interval", 60}}, {}, 0, 0, 0, 132, 10, 225, false, "CCC", Alarm::Leave, 0},
    {"unreadable_interval_is_an_hour", true, {{"dataup_interval", "ten"}, {"update_time", T0 - 3 * 3600}}, {},
     0, 0, 0, 132, 10, 225, true, "CCC", Alarm::Leave, 0},
    {"zero_interval_is_an_hour", true, {{"dataup_interval", 0}, {"update_time", T0 - 3 * 3600}}, {}, 0, 0, 0, 132,
     10, 225, true, "CCC", Alarm::Leave, 0},

    // step 2: level status by sensor type, reed-switch height
    {"reed_type3_height", true, {}, {{"l_sensor_type", 3}, {"l_sensor_val", 750}}, 0, 0, 0, 132, 150, 225, true,
     "CCC", Alarm::Leave, 0},
    {"reed_type4_missing_reading", true, {}, {{"l_sensor_type", 4}, {"l_sensor_val", -32768}}, 116, 116, 0, 132,
     std::nullopt, -32768, true, "CCR", Alarm::On, 0},
    {"diff_no_reading", true, {}, {{"l_sensor_type", 0}, {"l_sensor_val", -32768}}, 115, 116, 0, 132, std::nullopt,
     -32768, true, "CCR", Alarm::On, 0},
    {"unknown_sensor_type_is_normal", true, {}, {{"l_sensor_type", 9}, {"l_sensor_val", null}}, 0, 0, 0, 132,
     std::nullopt, 225, true, "CCC", Alarm::Leave, 0},

    // step 3: pressure
    {"pressure_high_alarm", true, {}, {{"pressure", 1.5}}, 0, 0, 2, 132, 10, 225, true, "RCC", Alarm::On, 0},
    {"pressure_sensor_type_replaces_full_scale", true, {{"psensor_type", 1}}, {{"pressure", 37.5}}, 0, 0, 122, 132,
     10, 225, true, "RCC", Alarm::On, 0},

    // step 4: temperature only for models that measure it
    {"temperature_model_matches", true, {}, {{"temperature", 70.0}}, 0, 0, 0, 2, 10, 225, true, "CRC", Alarm::On, 0,
     false, "LT2"},
    {"temperature_model_is_a_substring", true, {}, {{"temperature", 70.0}}, 0, 0, 0, 2, 10, 225, true, "CRC",
     Alarm::On, 0, false, "X,T2"},
    {"temperature_model_does_not_match", true, {}, {{"temperature", 70.0}}, 0, 0, 0, 132, 10, 225, true, "CCC",
     Alarm::Leave, 0},

    // step 6: the first report creates the row and decides nothing more
    {"first_report", false, {}, {{"pressure", 99.0}}, 0, 116, 0, 132, 10, -32768, true, "KKK", Alarm::Leave, 1},

    // step 7 and 9: base data asked for
    {"no_version", true, {{"product_version", null}}, {}, 0, 0, 0, 132, 10, 225, true, "CCC", Alarm::Leave, 1},
    {"no_version_no_vessel_data", true, {{"product_version", null}, {"media", null}}, {}, 0, 0, 0, 132, 10, -32768,
     true, "CCC", Alarm::Leave, 2},
    {"unreadable_base_data_asked_again_later", true, {{"media", null}}, {}, 0, 0, 0, 132, 10, -32768, true, "CCC",
     Alarm::Leave, 0, true},

    // step 8: a height far above the diameter
    {"height_600mm_above_diameter", true, {}, {{"l_sensor_val", 30000}}, 116, 116, 0, 132, 300, -32768, true, "CCR",
     Alarm::On, 0},
    {"height_exactly_500mm_above", true, {{"vessel_diameter", 2500}}, {{"l_sensor_val", 30000}}, 0, 0, 0, 132, 300,
     225, true, "CCC", Alarm::Leave, 0},

    // step 9: weight and the level alarm from the percentage
    {"level_high_alarm", true, {}, {{"percent", 95.0}}, 2, 2, 0, 132, 10, 427.5, true, "CCR", Alarm::On, 0},
    {"no_weight_without_volume", true, {{"nominal_volume", 0}}, {}, 0, 0, 0, 132, 10, -32768, true, "CCC",
     Alarm::Leave, 1},
    // The stored level status is 116, the decision's stays the sensor's.
    {"percent_missing_stores_116_decides_normal", true, {}, {{"percent", -32768}}, 0, 116, 0, 132, 10, -32768, true,
     "CCC", Alarm::Leave, 0},
    {"sensor_fault_never_matches_the_stored_116", true, {{"oldl_status", 116}, {"percent_confirm", 2}},
     {{"l_sensor_type", 0}, {"l_sensor_val", -5.0}}, 113, 116, 0, 132, std::nullopt, -32768, true, "CCR", Alarm::On,
     0},

    // step 11: acknowledgement values
    {"acknowledged_kept_while_online", true, {{"oldp_status", 2}, {"pressure_confirm", 2}}, {{"pressure", 1.5}}, 0,
     0, 2, 132, 10, 225, true, "KCC", Alarm::Leave, 0},
    {"acknowledged_raised_when_offline", true,
     {{"oldp_status", 2}, {"pressure_confirm", 2}, {"update_time", T0 - 3 * 3600 - 1}}, {{"pressure", 1.5}}, 0, 0, 2,
     132, 10, 225, false, "RCC", Alarm::On, 0},
    {"acknowledged_raised_for_another_status", true, {{"oldp_status", 1}, {"pressure_confirm", 2}},
     {{"pressure", 1.5}}, 0, 0, 2, 132, 10, 225, true, "RCC", Alarm::On, 0},
    {"empty_stored_status_differs", true, {{"oldp_status", null}, {"pressure_confirm", 2}}, {{"pressure", 1.5}}, 0,
     0, 2, 132, 10, 225, true, "RCC", Alarm::On, 0},

    // step 14: clearing
    {"unacknowledged_alarm_cleared", true, {{"oldp_status", 2}, {"pressure_confirm", 1}}, {}, 0, 0, 0, 132, 10, 225,
     true, "CCC", Alarm::OffIfNoneLeft, 0},
    {"acknowledged_alarm_cleared_sends_nothing", true, {{"oldp_status", 2}, {"pressure_confirm", 2}}, {}, 0, 0, 0,
     132, 10, 225, true, "CCC", Alarm::Leave, 0},
    {"raise_wins_over_a_clear", true, {{"oldt_status", 2}, {"temperature_confirm", 1}}, {{"pressure", 1.5}}, 0, 0, 2,
     132, 10, 225, true, "RCC", Alarm::On, 0},
    // clang-format on
};

class EvaluationSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(EvaluationSteps, Decide)
{
    const StepCase& c = GetParam();
    const Record row = baseRow(c.row);
    EvaluationInput in;
    in.realtimeRow = c.known ? &row : nullptr;
    in.unreadableBaseData = c.unreadableBaseData;
    in.now = T0;
    in.temperatureModels = QString::fromLatin1(c.models).split(QLatin1Char(','));
    const Evaluation e = evaluateTelemetry(Reports::telemetry(QStringLiteral("201001"), T0, c.report), in);

    EXPECT_EQ(e.firstReport, !c.known);
    EXPECT_EQ(e.levelStatus, c.level);
    EXPECT_EQ(e.storedLevelStatus, c.storedLevel);
    EXPECT_EQ(e.pressureStatus, c.pressure);
    EXPECT_EQ(e.temperatureStatus, c.temperature);
    EXPECT_EQ(e.liquidHeight, c.height);
    EXPECT_EQ(e.quality.toDouble(), c.quality);
    EXPECT_EQ(e.online, c.online);
    std::string confirms;
    for (const Evaluation::Quantity& q : e.quantities)
        confirms += q.confirm == Evaluation::Confirm::Keep          ? 'K'
                    : q.confirm == Evaluation::Confirm::Clear       ? 'C'
                    : q.confirm == Evaluation::Confirm::Acknowledge ? 'A'
                                                                    : 'R';
    EXPECT_EQ(confirms, c.confirms);
    EXPECT_EQ(int(e.alarm), int(c.alarm));
    EXPECT_EQ(e.baseDataFetches, c.fetches);
    EXPECT_EQ(e.refetchBaseData, c.unreadableBaseData);
}

INSTANTIATE_TEST_SUITE_P(Telemetry, EvaluationSteps, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// The row the writers get carries the decided values; a raise is left out of
// it (written guarded by the value looked up), a clear goes with it.
TEST(EvaluationRow, CarriesTheDecisionForTheWriters)
{
    const Record row = baseRow({{"oldt_status", 2}, {"temperature_confirm", 1}, {"percent_confirm", QVariant()}});
    EvaluationInput in;
    in.realtimeRow = &row;
    in.now = T0;
    in.temperatureModels = QStringList{QStringLiteral("LT2")};
    const Evaluation e = evaluateTelemetry(
        Reports::telemetry(QStringLiteral("201001"), T0, {{"percent", -32768}, {"pressure", 1.5}}), in);
    EXPECT_EQ(e.row.value(QStringLiteral("percent_status")).toInt(), 116);
    EXPECT_EQ(e.row.value(QStringLiteral("pressure_status")).toInt(), 2);
    EXPECT_EQ(e.row.value(QStringLiteral("quality")).toInt(), -32768);
    EXPECT_EQ(e.row.value(QStringLiteral("maxneedkg")).toInt(), -1);
    EXPECT_EQ(e.row.value(QStringLiteral("liquid_height")).toLongLong(), 10);
    EXPECT_FALSE(e.row.contains(QStringLiteral("pressure_confirm")));
    EXPECT_EQ(e.row.value(QStringLiteral("temperature_confirm")), QVariant(0));
    EXPECT_EQ(e.row.value(QStringLiteral("percent_confirm")), QVariant(0));
    EXPECT_EQ(e.quantities[0].storedConfirm, QVariant(0));
    EXPECT_FALSE(e.quantities[2].storedConfirm.isValid());

    in.realtimeRow = nullptr;
    const Evaluation first = evaluateTelemetry(Reports::telemetry(QStringLiteral("201001"), T0), in);
    EXPECT_FALSE(first.row.contains(QStringLiteral("maxneedkg")));
    for (const char* column : {"pressure_confirm", "temperature_confirm", "percent_confirm"})
        EXPECT_FALSE(first.row.contains(QLatin1String(column))) << column;
    EXPECT_EQ(first.row.value(QStringLiteral("quality_status")).toInt(), 0);
}

// The operator's alarm summary gets each quantity in its own order
// (pressure, level, temperature) with the acknowledgement value it is left
// with: 1 raised, 2 kept acknowledged, 0 normal. The model measures
// temperature, so all three are judged.
TEST(EvaluationAlarmState, EachQuantityInTheSummarysOrder)
{
    struct Case {
        const char* name;
        bool known;
        Fields row;
        Fields report;
        int status[AlarmBoard::QuantityCount];
        int confirm[AlarmBoard::QuantityCount];
    };
    const Case cases[] = {
        {"normal", true, {}, {}, {0, 0, 0}, {0, 0, 0}},
        {"pressure raised", true, {}, {{"pressure", 1.5}}, {2, 0, 0}, {1, 0, 0}},
        {"level raised", true, {}, {{"percent", 95.0}}, {0, 2, 0}, {0, 1, 0}},
        {"temperature raised", true, {}, {{"temperature", 70.0}}, {0, 0, 2}, {0, 0, 1}},
        {"acknowledged pressure kept",
         true,
         {{"oldp_status", 2}, {"pressure_confirm", 2}},
         {{"pressure", 1.5}},
         {2, 0, 0},
         {2, 0, 0}},
        {"first report: off the summary", false, {}, {{"pressure", 1.5}}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record row = baseRow(c.row);
        row.insert(QStringLiteral("device_name"), QStringLiteral("T-1"));
        EvaluationInput in;
        in.realtimeRow = c.known ? &row : nullptr;
        in.now = T0;
        in.temperatureModels = QStringList{QStringLiteral("LT2")};
        const Evaluation e = evaluateTelemetry(Reports::telemetry(QStringLiteral("201001"), T0, c.report), in);
        EXPECT_EQ(e.alarmState.productId, QStringLiteral("201001"));
        EXPECT_EQ(e.alarmState.name, c.known ? QStringLiteral("T-1") : QString());
        for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
            EXPECT_EQ(e.alarmState.status[q], c.status[q]) << "quantity " << q;
            EXPECT_EQ(e.alarmState.confirm[q], c.confirm[q]) << "quantity " << q;
        }
    }
}

} // namespace
