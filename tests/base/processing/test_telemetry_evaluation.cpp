// The evaluation of telemetry reports against a real station database:
// statuses, heights, weights, acknowledgement transitions, alarm commands,
// notifications and base-data fetches.
#include "ProcessingFixture.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QVariant null;
const QString PID = QStringLiteral("201001");
constexpr quint32 INSTRUMENT = 1001;

struct EvalCase {
    const char* name;
    bool newInstrument;
    Fields row;    // changes to the base row; a null value stores NULL
    Fields report; // changes to the report; an invalid value drops the key
    Fields expectRealtime;
    Fields expectHistory;
    std::vector<int> alarms;        // alarm commands queued, in order
    std::vector<int> notifications; // alarm argument of each notification, in order
    int fetches;
    bool otherInstrumentUnacknowledged = false;
    const char* temperatureModels = "LT2,T2";
    const char* logContains = nullptr;
};

std::ostream& operator<<(std::ostream& os, const EvalCase& c)
{
    return os << c.name;
}

// A tank with complete base data, normal on every quantity, last heard 10 minutes ago.
Fields baseRow()
{
    constexpr qint64 t0 = 1700000000;
    return {
        // clang-format off
        {"product_version", "LT200"}, {"vessel_type", 1},
        {"vessel_diameter", 2400},    {"nominal_volume", 1000},
        {"media", 0},                 {"dataup_interval", 3600},
        {"update_time", t0 - 600},    {"up_numbers", 1},
        {"pressure_stand_full", 1.6}, {"pressure_alarm", "0.10,1.20"},
        {"temperature_alarm", "-196,60"}, {"liquid_alarm", "10,90"},
        {"pressure_status", 0},       {"temperature_status", 0},
        {"percent_status", 0},        {"pressure_confirm", 0},
        {"temperature_confirm", 0},   {"percent_confirm", 0},
        // clang-format on
    };
}

Fields merged(Fields base, const Fields& changes)
{
    for (const auto& [key, value] : changes) {
        bool found = false;
        for (auto& entry : base) {
            if (qstrcmp(entry.first, key) == 0) {
                entry.second = value;
                found = true;
            }
        }
        if (!found)
            base.push_back({key, value});
    }
    return base;
}

const EvalCase kCases[] = {
    // first report of an instrument
    // clang-format off
    {"first_report", true, {}, {},
     {{"percent_status", 116}, {"temperature_status", 132}, {"pressure_status", 0}, {"quality", -32768},
      {"vessel_type", 0}, {"maxneedkg", null}, {"pressure_confirm", null}, {"liquid_height", 10}},
     {{"percent_status", 116}, {"temperature_status", 132}, {"pressure_status", 0}, {"quality", -32768},
      {"quality_status", 0}, {"liquid_height", 10}, {"acceleration_xyz", "0,1,-1"}, {"lng", "118.5"}},
     {}, {0}, 1},
    {"first_report_without_pressure", true, {}, {{"pressure", -32768}},
     {{"pressure_status", 120}, {"percent_status", 116}, {"pressure_confirm", null}},
     {{"pressure_status", 120}}, {}, {0}, 1},
    {"first_report_alarm_values_not_raised", true, {}, {{"pressure", 99.0}, {"l_sensor_val", -32768}},
     {{"pressure_status", 0}, {"percent_status", 116}}, {{"liquid_height", null}}, {}, {0}, 1},

    // liquid height of reed-pipe sensors
    {"reed_type3_height", false, {}, {{"l_sensor_type", 3}, {"l_sensor_val", 750}},
     {{"liquid_height", 150}, {"percent_status", 0}}, {{"liquid_height", 150}}, {}, {0}, 0},
    {"reed_type2_height_cut_toward_zero", false, {}, {{"l_sensor_type", 2}, {"l_sensor_val", 12340}},
     {{"liquid_height", 123}}, {{"liquid_height", 123}}, {}, {0}, 0},
    {"reed_type5_height", false, {}, {{"l_sensor_type", 5}, {"l_sensor_val", 999}},
     {{"liquid_height", 99}}, {{"liquid_height", 99}}, {}, {0}, 0},
    {"reed_type4_missing_reading", false, {}, {{"l_sensor_type", 4}, {"l_sensor_val", -32768}},
     {{"percent_status", 116}, {"percent_confirm", 1}, {"liquid_height", null}, {"quality", -32768},
      {"maxneedkg", -1}},
     {{"liquid_height", null}, {"percent_status", 116}}, {1}, {0, 1}, 0},
    {"height_600mm_above_diameter", false, {}, {{"l_sensor_type", 2}, {"l_sensor_val", 30000}},
     {{"percent_status", 116}, {"liquid_height", 300}, {"percent_confirm", 1}, {"quality", -32768}},
     {{"percent_status", 116}}, {1}, {0, 1}, 0},
    {"height_exactly_500mm_above_diameter", false, {{"vessel_diameter", 2500}},
     {{"l_sensor_type", 2}, {"l_sensor_val", 30000}},
     {{"percent_status", 0}, {"liquid_height", 300}, {"quality", 225.0}}, {{"percent_status", 0}}, {}, {0}, 0},

    // weight
    {"weight_with_vessel_data", false, {}, {},
     {{"quality", 225.0}, {"maxneedkg", 180.0}, {"quality_status", 0}, {"percent_status", 0}},
     {{"quality", 225.0}, {"quality_status", 0}}, {}, {0}, 0},
    {"no_weight_without_volume", false, {{"nominal_volume", 0}}, {},
     {{"quality", -32768}, {"maxneedkg", -1}, {"percent_status", 0}}, {{"quality", -32768}}, {}, {0}, 1},
    {"no_version_and_no_vessel_data_fetch_twice", false, {{"product_version", null}, {"media", null}}, {},
     {{"quality", -32768}, {"temperature_status", 132}}, {}, {}, {0}, 2},
    {"no_version_with_vessel_data_fetch_once", false, {{"product_version", null}}, {},
     {{"quality", 225.0}, {"temperature_status", 132}}, {}, {}, {0}, 1},
    {"empty_version_text_is_known", false, {{"product_version", ""}}, {},
     {{"temperature_status", 132}}, {}, {}, {0}, 0},
    {"percent_missing_on_tank", false, {}, {{"percent", -32768}},
     {{"percent_status", 116}, {"percent_confirm", 0}, {"quality", -32768}, {"maxneedkg", -1}},
     {{"percent_status", 116}}, {}, {0}, 0},
    {"diff_fault_on_tank_raised_even_after_acknowledgement", false,
     {{"percent_status", 116}, {"percent_confirm", 2}}, {{"l_sensor_type", 0}, {"l_sensor_val", -5.0}},
     {{"percent_status", 116}, {"percent_confirm", 1}, {"quality", -32768}},
     {{"percent_status", 116}, {"liquid_height", null}}, {1}, {0, 1}, 0},
    {"level_sensor_type_unknown", false, {}, {{"l_sensor_type", 9}, {"l_sensor_val", QVariant()}},
     {{"percent_status", 0}, {"liquid_height", null}, {"quality", 225.0}}, {}, {}, {0}, 0, false, "LT2,T2",
     " 201001 liquid_sensor_type is wrong.9......"},
    {"level_high_alarm", false, {}, {{"percent", 95.0}},
     {{"percent_status", 2}, {"percent_confirm", 1}, {"quality", 427.5}, {"maxneedkg", -22.5}},
     {{"percent_status", 2}}, {1}, {0, 1}, 0},
    {"level_low_alarm", false, {}, {{"percent", 10.0}},
     {{"percent_status", 1}, {"percent_confirm", 1}}, {}, {1}, {0, 1}, 0},

    // temperature only for models that measure it
    {"temperature_model_matches", false, {}, {{"temperature", 70.0}},
     {{"temperature_status", 2}, {"temperature_confirm", 1}}, {{"temperature_status", 2}}, {1}, {0, 1}, 0},
    {"temperature_model_does_not_match", false, {}, {{"temperature", 70.0}},
     {{"temperature_status", 132}, {"temperature_confirm", 0}}, {}, {}, {0}, 0, false, "TX"},
    {"no_temperature_models", false, {}, {{"temperature", 70.0}},
     {{"temperature_status", 132}}, {}, {}, {0}, 0, false, ""},
    {"temperature_model_is_case_sensitive", false, {}, {{"temperature", 70.0}},
     {{"temperature_status", 132}}, {}, {}, {0}, 0, false, "lt2"},

    // acknowledgement transitions (pressure)
    {"raise_from_normal", false, {}, {{"pressure", 1.5}},
     {{"pressure_status", 2}, {"pressure_confirm", 1}}, {{"pressure_status", 2}}, {1}, {0, 1}, 0},
    {"raise_from_empty_value", false, {{"pressure_confirm", null}}, {{"pressure", 1.5}},
     {{"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},
    {"unacknowledged_raised_again", false, {{"pressure_status", 2}, {"pressure_confirm", 1}}, {{"pressure", 1.5}},
     {{"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},
    {"acknowledged_kept_while_online", false, {{"pressure_status", 2}, {"pressure_confirm", 2}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 2}, {"pressure_status", 2}}, {}, {}, {0}, 0},
    {"acknowledged_kept_at_three_intervals", false,
     {{"pressure_status", 2}, {"pressure_confirm", 2}, {"update_time", 1700000000 - 3 * 3600}}, {{"pressure", 1.5}},
     {{"pressure_confirm", 2}}, {}, {}, {0}, 0},
    {"acknowledged_raised_when_offline", false,
     {{"pressure_status", 2}, {"pressure_confirm", 2}, {"update_time", 1700000000 - 3 * 3600 - 1}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},
    {"acknowledged_raised_when_offline_by_own_interval", false,
     {{"pressure_status", 2}, {"pressure_confirm", 2}, {"dataup_interval", 60}}, {{"pressure", 1.5}},
     {{"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},
    {"acknowledged_raised_for_another_status", false, {{"pressure_status", 1}, {"pressure_confirm", 2}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},
    {"clear_switches_alarm_off", false, {{"pressure_status", 2}, {"pressure_confirm", 1}}, {{"pressure", 0.5}},
     {{"pressure_confirm", 0}, {"pressure_status", 0}}, {}, {0}, {0}, 0},
    {"clear_keeps_alarm_while_another_instrument_unacknowledged", false,
     {{"pressure_status", 2}, {"pressure_confirm", 1}}, {{"pressure", 0.5}}, {{"pressure_confirm", 0}}, {}, {},
     {0}, 0, true},
    {"clear_of_acknowledged_alarm_sends_nothing", false, {{"pressure_status", 2}, {"pressure_confirm", 2}},
     {{"pressure", 0.5}}, {{"pressure_confirm", 0}}, {}, {}, {0}, 0},
    {"normal_stays_normal", false, {}, {}, {{"pressure_confirm", 0}, {"temperature_confirm", 0}}, {}, {}, {0}, 0},
    {"raise_one_while_another_clears", false, {{"temperature_status", 2}, {"temperature_confirm", 1}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 1}, {"temperature_confirm", 0}}, {}, {1}, {0, 1}, 0},
    {"sensor_type_replaces_full_scale", false, {{"psensor_type", 1}}, {{"pressure", 37.5}},
     {{"pressure_status", 122}, {"pressure_confirm", 1}}, {}, {1}, {0, 1}, 0},

    // reports that used to be lost
    {"level_alarm_pair_with_fraction_keeps_report", false, {{"liquid_alarm", "10.5,90"}}, {{"percent", 95.0}},
     {{"percent_status", 0}, {"quality", 427.5}, {"percent_confirm", 0}}, {{"percent_status", 0}}, {}, {0}, 0,
     false, "LT2,T2", "liquid_alarm"},
    // An unreadable sensor type is missing: the base data is asked for again.
    {"pressure_sensor_type_text_keeps_report", false, {{"psensor_type", "x"}}, {{"pressure", 1.5}},
     {{"pressure_status", 2}, {"pressure_confirm", 1}}, {{"pressure_status", 2}}, {1}, {0, 1}, 1, false,
     "LT2,T2", "psensor_type"},
    {"pressure_sensor_type_fraction_keeps_report", false, {{"psensor_type", 1.5}}, {{"pressure", 1.0}},
     {{"pressure_status", 0}, {"quality", 225.0}}, {{"pressure_status", 0}}, {}, {0}, 1, false, "LT2,T2",
     "psensor_type"},
    // Base data that is not a number counts as missing: the report is
    // stored, without a weight, and the base data asked for again.
    {"vessel_diameter_text_keeps_report", false, {{"vessel_diameter", "abc"}},
     {{"l_sensor_type", 2}, {"l_sensor_val", 30000}},
     {{"liquid_height", 300}, {"percent_status", 0}, {"quality", -32768}, {"maxneedkg", -1}},
     {{"quality", -32768}, {"liquid_height", 300}}, {}, {0}, 1, false, "LT2,T2",
     "201001 base data vessel_diameter is not a number: 'abc'"},
    {"nominal_volume_text_no_weight", false, {{"nominal_volume", "1000 L"}}, {},
     {{"quality", -32768}, {"maxneedkg", -1}}, {{"quality", -32768}}, {}, {0}, 1, false, "LT2,T2",
     "nominal_volume is not a number"},
    {"media_text_no_weight", false, {{"media", "LNG"}}, {}, {{"quality", -32768}}, {{"quality", -32768}}, {},
     {0}, 1, false, "LT2,T2", "media is not a whole number"},
    {"user_density_text_no_weight", false, {{"media", 7}, {"user_density", "0,07"}}, {},
     {{"quality", -32768}}, {{"quality", -32768}}, {}, {0}, 1, false, "LT2,T2", "user_density is not a number"},
    {"report_interval_text_taken_as_an_hour", false,
     {{"pressure_status", 2}, {"pressure_confirm", 2}, {"dataup_interval", "ten"},
      {"update_time", 1700000000 - 3 * 3600}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 2}, {"quality", 225.0}}, {}, {}, {0}, 1, false, "LT2,T2",
     "dataup_interval is not a whole number"},
    {"empty_stored_status_counts_as_different", false, {{"pressure_status", null}, {"pressure_confirm", 2}},
     {{"pressure", 1.5}}, {{"pressure_confirm", 1}, {"pressure_status", 2}}, {}, {1}, {0, 1}, 0},
    // clang-format on
};

class EvaluationTable : public ProcessingFixture, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(EvaluationTable, StoresJudgesAndSignals)
{
    const EvalCase& c = GetParam();
    if (qstrcmp(c.temperatureModels, "LT2,T2") != 0)
        makeThread(QString::fromLatin1(c.temperatureModels));
    if (!c.newInstrument)
        insertRealtime(PID, merged(baseRow(), c.row));
    if (c.otherInstrumentUnacknowledged)
        insertRealtime(QStringLiteral("201002"), {{"pressure_status", 2}, {"pressure_confirm", 1}});

    que.put(telemetry(PID, T0, c.report));
    thread->handleDictToDb();

    const Record rt = realtime(PID);
    ASSERT_FALSE(rt.isEmpty());
    for (const auto& [column, expected] : c.expectRealtime)
        EXPECT_TRUE(same(column, rt.value(QString::fromLatin1(column)), expected)) << "realtime_data";
    EXPECT_TRUE(same("update_time", rt.value(QStringLiteral("update_time")), T0));

    const RecordList his = history(PID);
    ASSERT_EQ(his.size(), 1);
    for (const auto& [column, expected] : c.expectHistory)
        EXPECT_TRUE(same(column, his[0].value(QString::fromLatin1(column)), expected)) << "his_data";
    EXPECT_TRUE(same("time", his[0].value(QStringLiteral("time")), T0));

    EXPECT_EQ(takeAlarmCommands(), c.alarms);
    std::vector<std::pair<quint32, int>> expectedNotifications;
    for (int alarm : c.notifications)
        expectedNotifications.push_back({INSTRUMENT, alarm});
    EXPECT_EQ(takeNotifications(), expectedNotifications);
    EXPECT_EQ(gateway->fetches(), QStringList(QVector<QString>(c.fetches, PID).toList()));

    if (c.logContains) {
        EXPECT_TRUE(capture.text().contains(QString::fromLatin1(c.logContains))) << capture.text().toStdString();
    } else if (!c.newInstrument) {
        EXPECT_TRUE(capture.empty()) << capture.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, EvaluationTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EvalCase>& info) { return std::string(info.param.name); });

// What the database and the alarm queue hold at each step the evaluation
// takes outside itself (fetch thread, notification thread), and at the end.
class WriteOrder : public ProcessingFixture {
protected:
    std::string snapshot(const char* event) const
    {
        const QString pid = PID;
        const int his = db.scalar(QStringLiteral("SELECT count(*) FROM his_data WHERE product_id = ?"), {pid}).toInt();
        const Record rt = realtime(pid);
        QString state = rt.isEmpty()                                                 ? QStringLiteral("none")
                        : rt.value(QStringLiteral("update_time")).toLongLong() == T0 ? QStringLiteral("updated")
                                                                                     : QStringLiteral("old");
        if (!rt.isEmpty())
            state += QStringLiteral("/confirm=%1").arg(rt.value(QStringLiteral("pressure_confirm")).toString());
        return QStringLiteral("%1 his=%2 rt=%3 alarms=%4")
            .arg(QString::fromLatin1(event))
            .arg(his)
            .arg(state)
            .arg(aque.size())
            .toStdString();
    }
};

TEST_F(WriteOrder, HistoryThenRealtimeThenNotificationsThenAlarmCommands)
{
    struct Case {
        const char* name;
        bool newInstrument;
        Fields row;
        double pressure;
        std::vector<std::string> steps;
        std::vector<int> alarms;
        bool otherInstrumentUnacknowledged = false;
    };
    const Case cases[] = {
        {"new_instrument",
         true,
         {},
         0.5,
         {"fetch his=1 rt=updated/confirm= alarms=0", "refresh his=1 rt=updated/confirm= alarms=0",
          "end his=1 rt=updated/confirm= alarms=0"},
         {}},
        {"base_data_missing",
         false,
         {{"product_version", null}, {"media", null}},
         0.5,
         // Outside effects follow the item's commit, in the order they were asked for.
         {"fetch his=1 rt=updated/confirm=0 alarms=0", "fetch his=1 rt=updated/confirm=0 alarms=0",
          "refresh his=1 rt=updated/confirm=0 alarms=0", "end his=1 rt=updated/confirm=0 alarms=0"},
         {}},
        {"raise",
         false,
         {},
         1.5,
         {"refresh his=1 rt=updated/confirm=1 alarms=0", "popup his=1 rt=updated/confirm=1 alarms=1",
          "end his=1 rt=updated/confirm=1 alarms=1"},
         {1}},
        // clang-format off
        {"clear", false, {{"pressure_status", 2}, {"pressure_confirm", 1}}, 0.5,
         {"refresh his=1 rt=updated/confirm=0 alarms=0", "end his=1 rt=updated/confirm=0 alarms=1"}, {0}},
        {"clear_counts_after_the_update", false, {{"pressure_status", 2}, {"pressure_confirm", 1}}, 0.5,
         {"refresh his=1 rt=updated/confirm=0 alarms=0", "end his=1 rt=updated/confirm=0 alarms=0"}, {}, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.query(QStringLiteral("DELETE FROM realtime_data"));
        db.query(QStringLiteral("DELETE FROM his_data"));
        if (!c.newInstrument)
            insertRealtime(PID, merged(baseRow(), c.row));
        if (c.otherInstrumentUnacknowledged)
            insertRealtime(QStringLiteral("201002"), {{"pressure_status", 2}, {"pressure_confirm", 1}});
        std::vector<std::string> steps;
        gateway->onFetch = [&]() { steps.push_back(snapshot("fetch")); };
        thread->setNotificationStarter(
            [&](quint32, int alarm) { steps.push_back(snapshot(alarm ? "popup" : "refresh")); });

        que.put(telemetry(PID, T0, {{"pressure", c.pressure}}));
        thread->handleDictToDb();
        steps.push_back(snapshot("end"));

        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(takeAlarmCommands(), c.alarms);
    }
    gateway->onFetch = nullptr;
}

// The operator may acknowledge (2) between the lookup of the row and the
// update; that acknowledgement must survive a 1 computed from the older row.
class AcknowledgementGuard : public ProcessingFixture {};

TEST_F(AcknowledgementGuard, OperatorAnswerBetweenLookupAndUpdateSurvives)
{
    struct Case {
        const char* name;
        QVariant confirmAtLookup;
        int statusAtLookup;
        QVariant operatorWrites; // null: the operator does nothing
        double pressure;
        int expectedConfirm;
    };
    const Case cases[] = {
        {"acknowledged_new_alarm", 0, 0, 2, 1.5, 2},
        {"acknowledged_unacknowledged_alarm", 1, 2, 2, 1.5, 2},
        {"acknowledged_empty_value", null, 0, 2, 1.5, 2},
        {"no_answer_raises", 0, 0, null, 1.5, 1},
        {"normal_written_whatever_the_operator_did", 1, 2, 2, 0.5, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pid = QStringLiteral("20%1").arg(5000 + n++);
        insertRealtime(
            pid, merged(baseRow(), {{"pressure_confirm", c.confirmAtLookup}, {"pressure_status", c.statusAtLookup}}));
        const RecordList rows = handleDataThread::lookupRealtimeRow(pid);
        ASSERT_EQ(rows.size(), 1);
        if (!c.operatorWrites.isNull())
            db.query(QStringLiteral("UPDATE realtime_data SET pressure_confirm = ? WHERE product_id = ?"),
                     {c.operatorWrites, pid});
        thread->handleO2(telemetry(pid, T0, {{"pressure", c.pressure}}), rows);
        EXPECT_TRUE(
            same("pressure_confirm", realtime(pid).value(QStringLiteral("pressure_confirm")), c.expectedConfirm));
        EXPECT_EQ(history(pid).size(), 1);
    }
    EXPECT_TRUE(capture.empty()) << capture.text().toStdString();
}

// "忽略" that reached the board but not the row (storing failed): it holds
// for the status it was given for, and goes into the row with the report.
TEST_F(AcknowledgementGuard, AnswerOnTheBoardHoldsWhileTheRowIsBehind)
{
    struct Case {
        const char* name;
        int boardStatus;
        int boardConfirm;
        qint64 lastStored;
        int expectedConfirm;
        std::vector<int> alarms;
    };
    const Case cases[] = {
        {"acknowledged_same_status", 2, 2, T0 - 600, 2, {}},
        {"acknowledged_other_status_raised", 1, 2, T0 - 600, 1, {1}},
        {"unacknowledged_raised", 2, 1, T0 - 600, 1, {1}},
        {"silent_too_long_raised", 2, 2, T0 - 3 * 3600 - 1, 1, {1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pid = QStringLiteral("20%1").arg(5100 + n++);
        // The row still holds the last stored report: normal.
        insertRealtime(pid, merged(baseRow(), {{"update_time", c.lastStored}}));
        AlarmBoard::Entry onBoard;
        onBoard.productId = pid;
        onBoard.status[AlarmBoard::Pressure] = c.boardStatus;
        onBoard.confirm[AlarmBoard::Pressure] = c.boardConfirm;
        AlarmBoard::instance().report(onBoard, T0 - 300);

        que.put(telemetry(pid, T0, {{"pressure", 1.5}}));
        thread->handleDictToDb();

        const Record rt = realtime(pid);
        EXPECT_TRUE(same("pressure_status", rt.value(QStringLiteral("pressure_status")), 2));
        EXPECT_TRUE(same("pressure_confirm", rt.value(QStringLiteral("pressure_confirm")), c.expectedConfirm));
        EXPECT_EQ(takeAlarmCommands(), c.alarms);
        const std::optional<AlarmBoard::Entry> after = AlarmBoard::instance().entry(pid);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->confirm[AlarmBoard::Pressure], c.expectedConfirm);
        takeNotifications();
    }
}

TEST_F(AcknowledgementGuard, LookupRenamesTheStoredStatuses)
{
    insertRealtime(PID,
                   merged(baseRow(), {{"pressure_status", 2}, {"temperature_status", 131}, {"percent_status", 116}}));
    const RecordList rows = handleDataThread::lookupRealtimeRow(PID);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(same("oldp_status", rows[0].value(QStringLiteral("oldp_status")), 2));
    EXPECT_TRUE(same("oldt_status", rows[0].value(QStringLiteral("oldt_status")), 131));
    EXPECT_TRUE(same("oldl_status", rows[0].value(QStringLiteral("oldl_status")), 116));
    EXPECT_FALSE(rows[0].contains(QStringLiteral("pressure_status")));
    EXPECT_TRUE(handleDataThread::lookupRealtimeRow(QStringLiteral("209999")).isEmpty());
}

} // namespace
