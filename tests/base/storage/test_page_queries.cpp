// The queries behind the pages.
#include <QDateTime>
#include <algorithm>

#include "storage/SQLConn.h"
#include "storage/SqliteConnection.h"
#include "StorageFixture.h"
#include "support/TimeText.h"

namespace varnel::test {
namespace {

class PageQueriesTest : public StorageFixture {
protected:
    void instrument(const QString& productId, const QString& name)
    {
        db.query(
            "INSERT INTO realtime_data (product_id, device_name, signal, percent_confirm, pressure_confirm, "
            "temperature_confirm) VALUES (?, ?, 99, 1, 1, 1)",
            {productId, name});
    }
    qlonglong history(const QString& productId, qlonglong time, int percentStatus = 0, int pressureStatus = 0,
                      int temperatureStatus = 0)
    {
        db.query(
            "INSERT INTO his_data (product_id, percent, percent_status, pressure, pressure_status, temperature, "
            "temperature_status, quality, quality_status, time) VALUES (?, 50.0, ?, 0.5, ?, -150.0, ?, 10.0, 0, ?)",
            {productId, percentStatus, pressureStatus, temperatureStatus, time});
        return db.scalar("SELECT max(id) FROM his_data").toLongLong();
    }
    static QList<qlonglong> ids(const QVariant& list)
    {
        QList<qlonglong> out;
        for (const QVariant& r : list.toList())
            out << r.toMap().value("id").toLongLong();
        return out;
    }
};

TEST_F(PageQueriesTest, AlarmListWithNothingInRangeIsEmpty)
{
    history("2012", kNow - 100, 1); // alarm, but no instrument named like the search
    const auto r = SQLConn::device_alarm_list(PageSelector::number(1), "", "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value("list").toList().size(), 1);
    const auto none = SQLConn::device_alarm_list(PageSelector::number(1), "", localTime(kNow - 50), localTime(kNow));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->value("list").toList().isEmpty());
    EXPECT_EQ(none->value("alarm_page").toLongLong(), 0);
}

TEST_F(PageQueriesTest, AlarmRowRule)
{
    instrument("2012", "T");
    struct Case {
        int percent, pressure, temperature;
        bool alarm;
    } cases[] = {{0, 0, 0, false}, {4, 4, 4, false},  {0, 4, 0, false}, {1, 0, 0, true},
                 {0, 2, 0, true},  {0, 0, 132, true}, {4, 0, 21, true}};
    QList<qlonglong> expected;
    qlonglong t = kNow - 1000;
    for (const Case& c : cases) {
        const qlonglong id = history("2012", ++t, c.percent, c.pressure, c.temperature);
        if (c.alarm)
            expected.prepend(id); // newest first
    }
    const auto r = SQLConn::device_alarm_list(PageSelector::allRows(), "", "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(ids(r->value("list")), expected);
}

TEST_F(PageQueriesTest, AlarmPagesAndAllAgree)
{
    instrument("2012", "1号罐");
    QList<qlonglong> newestFirst;
    for (int i = 0; i < 16; ++i)
        newestFirst.prepend(history("2012", kNow - 1000 + i * 10, 2));
    // Two rows with one time stay in a fixed order across pages.
    history("2012", kNow - 5000, 0);

    const auto page1 = SQLConn::device_alarm_list(PageSelector::number(1), "", "", "");
    const auto page2 = SQLConn::device_alarm_list(PageSelector::number(2), "", "", "");
    const auto page3 = SQLConn::device_alarm_list(PageSelector::number(3), "", "", "");
    const auto all = SQLConn::device_alarm_list(PageSelector::allRows(), "", "", "");
    ASSERT_TRUE(page1 && page2 && page3 && all);
    EXPECT_EQ(page1->value("alarm_page").toLongLong(), 2);
    EXPECT_EQ(ids(page1->value("list")), newestFirst.mid(0, 15));
    EXPECT_EQ(ids(page2->value("list")), QList<qlonglong>{newestFirst.last()});
    EXPECT_TRUE(page3->value("list").toList().isEmpty());
    EXPECT_EQ(ids(all->value("list")), newestFirst);
    EXPECT_EQ(all->value("alarm_page").toLongLong(), 2);

    const Record first = page1->value("list").toList().first().toMap();
    const QStringList keys{
        "device_name",       "id",         "liquid_height", "percent",        "percent_status", "pressure",
        "pressure_status",   "product_id", "quality",       "quality_status", "send_time",      "temperature",
        "temperature_status"};
    EXPECT_EQ(first.keys(), keys);
    EXPECT_EQ(first.value("device_name").toString(), "1号罐");
    EXPECT_EQ(first.value("send_time").toString(), localTime(kNow - 1000 + 150));
    EXPECT_FALSE(SQLConn::device_alarm_list(PageSelector::number(0), "", "", "").has_value());
}

TEST_F(PageQueriesTest, AlarmSearchMatchesNameOrProductIdOfKnownInstruments)
{
    instrument("2012", "Tank North");
    instrument("2077", "储罐B");
    const qlonglong north = history("2012", kNow - 30, 1);
    const qlonglong b = history("2077", kNow - 20, 1);
    const qlonglong orphan = history("2055", kNow - 10, 1); // its instrument was deleted

    struct Case {
        const char* search;
        QList<qlonglong> expected;
    } cases[] = {
        {"", {orphan, b, north}},
        {"north", {north}}, // ASCII letters regardless of case
        {"储罐", {b}},
        {"207", {b}},      // product id
        {"20_2", {north}}, // "_" typed by the operator is a wildcard
        {"2055", {}},      // a deleted instrument never matches a search
        {"%", {b, north}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const auto r = SQLConn::device_alarm_list(PageSelector::allRows(), c.search, "", "");
        ASSERT_TRUE(r);
        EXPECT_EQ(ids(r->value("list")), c.expected);
        EXPECT_EQ(r->value("select_val").toString(), QString::fromUtf8(c.search));
    }
    const auto all = SQLConn::device_alarm_list(PageSelector::allRows(), "", "", "");
    EXPECT_TRUE(all->value("list").toList().first().toMap().value("device_name").isNull());
}

// Statements on his_data seen while a query ran, for their plans.
QStringList g_hisStatements;
QList<QVariantList> g_hisBinds;
void observeHistory(const QString& sql, const QVariantList& binds)
{
    if (sql.contains("FROM his_data")) {
        g_hisStatements << sql;
        g_hisBinds << binds;
    }
}

TEST_F(PageQueriesTest, NameSearchPagesAreThoseOfTheJoinedSearch)
{
    // Names and ids that LIKE treats differently: case, wildcards typed by
    // the operator, no name at all; rows at one time across instruments and
    // within one; an instrument that was deleted.
    instrument("2012", "Tank North");
    instrument("2077", "储罐B");
    instrument("2078", "");
    db.query("INSERT INTO realtime_data (product_id) VALUES ('2079')");
    instrument("2099", "north_50%");
    const QStringList pids{"2012", "2077", "2078", "2079", "2099", "2055"};
    for (int i = 0; i < 60; ++i) {
        const QString& pid = pids[i % pids.size()];
        const qlonglong t = kNow - 3000 + (i / 4) * 60; // four rows a minute
        history(pid, t, i % 5 == 0 ? 0 : 1, i % 7 == 0 ? 2 : 0);
    }
    history("2012", kNow - 4000000, 1); // out of the last 30 days

    // The rule as a query: every alarm row of the range joined with its
    // instrument, its name or id compared.
    const auto reference = [&](const QString& search) {
        QList<qlonglong> out;
        for (const Record& r :
             db.query("SELECT h.id AS id FROM his_data h LEFT JOIN realtime_data r ON r.product_id = h.product_id "
                      "WHERE (h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4) OR "
                      "h.temperature_status NOT IN (0, 4)) AND h.time BETWEEN ? AND ? "
                      "AND (r.device_name LIKE '%' || ? || '%' OR r.product_id LIKE '%' || ? || '%') "
                      "ORDER BY h.time DESC, h.id DESC",
                      {kNow - 2592000, kNow, search, search}))
            out << r.value("id").toLongLong();
        return out;
    };
    for (const char* search : {"north", "NORTH", "储罐", "207", "20_9", "_", "%", "50%", "2055", "none"}) {
        SCOPED_TRACE(search);
        const QList<qlonglong> expected = reference(search);
        const auto all = SQLConn::device_alarm_list(PageSelector::allRows(), search, "", "");
        ASSERT_TRUE(all);
        EXPECT_EQ(ids(all->value("list")), expected);
        const qlonglong pages = (expected.size() + 14) / 15;
        for (int page = 1; page <= pages + 1; ++page) {
            const auto r = SQLConn::device_alarm_list(PageSelector::number(page), search, "", "");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->value("alarm_page").toLongLong(), pages);
            EXPECT_EQ(ids(r->value("list")), expected.mid((page - 1) * 15, 15)) << "page " << page;
        }
    }
    EXPECT_GT(reference("north").size(), 15) << "more than a page";

    // Only the matching instruments' alarm rows are read, through their index.
    g_hisStatements.clear();
    g_hisBinds.clear();
    storage::setStatementObserver(&observeHistory);
    SQLConn::device_alarm_list(PageSelector::number(1), "north", "", "");
    storage::setStatementObserver(nullptr);
    ASSERT_EQ(g_hisStatements.size(), 2);
    for (int i = 0; i < g_hisStatements.size(); ++i) {
        QStringList plan;
        for (const Record& r : db.query("EXPLAIN QUERY PLAN " + g_hisStatements[i], g_hisBinds[i]))
            plan << r.value("detail").toString();
        EXPECT_TRUE(plan.join("\n").contains("USING COVERING INDEX his_data_alarm_product_time (product_id=?"))
            << plan.join("\n").toStdString();
    }
}

TEST_F(PageQueriesTest, TimeRange)
{
    instrument("2012", "T");
    const qlonglong start = kNow - 3600;
    const qlonglong atStart = history("2012", start, 1);
    const qlonglong atEnd = history("2012", kNow, 1);
    const qlonglong before = history("2012", start - 1, 1);
    const qlonglong thirtyDays = history("2012", kNow - 2592000, 1);
    const qlonglong older = history("2012", kNow - 2592001, 1);

    struct Case {
        const char* name;
        QString startText, endText;
        qlonglong expectStart;
        QList<qlonglong> expected;
    } cases[] = {
        {"BothGiven", localTime(start), localTime(kNow), start, {atEnd, atStart}},
        {"EndMissing", localTime(start), "", kNow - 2592000, {atEnd, atStart, before, thirtyDays}},
        {"StartMissing", "", localTime(start), kNow - 2592000, {atEnd, atStart, before, thirtyDays}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = SQLConn::device_alarm_list(PageSelector::allRows(), "", c.startText, c.endText);
        ASSERT_TRUE(r);
        EXPECT_EQ(ids(r->value("list")), c.expected);
        EXPECT_EQ(r->value("start_time").toLongLong(), c.expectStart);
        EXPECT_EQ(r->value("end_time").toLongLong(), kNow);
    }
    Q_UNUSED(older);
}

TEST_F(PageQueriesTest, MalformedTimeTextIsAFailure)
{
    for (const char* bad : {"2024-03-10", "2024/03/10 08:00:00", "2024-13-01 00:00:00", "yesterday"}) {
        SCOPED_TRACE(bad);
        const int before = logLineCount();
        EXPECT_FALSE(SQLConn::device_alarm_list(PageSelector::number(1), "", bad, "2024-03-10 08:00:00"));
        EXPECT_EQ(logLineCount() - before, 3);
    }
}

TEST_F(PageQueriesTest, DeviceHistory)
{
    instrument("2012", "T");
    QList<qlonglong> newestFirst;
    for (int i = 0; i < 16; ++i)
        newestFirst.prepend(history("2012", kNow - 1000 + i, i % 2));
    history("2013", kNow - 10);

    const auto page2 = SQLConn::device_history_list(PageSelector::number(2), "2012", "", "");
    ASSERT_TRUE(page2);
    EXPECT_EQ(page2->value("device_page").toLongLong(), 2);
    const QVariantList list = page2->value("device_list").toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value("send_time").toString(), localTime(kNow - 1000));
    const Record device = page2->value("device_data").toMap();
    EXPECT_EQ(device, (Record{{"device_name", "T"}, {"product_id", "2012"}, {"signal", 99LL}}));

    const auto all = SQLConn::device_history_list(PageSelector::allRows(), "2012", "", "");
    EXPECT_EQ(all->value("device_list").toList().size(), 16);

    EXPECT_FALSE(SQLConn::device_history_list(PageSelector::number(1), "", "", ""));
    // Deleted from the tank list: no result although its history exists.
    EXPECT_FALSE(SQLConn::device_history_list(PageSelector::number(1), "2013", "", ""));
    EXPECT_EQ(logLineCount(), 0);
}

// The exports' row-at-a-time forms list exactly what "all" lists, in its order.
TEST_F(PageQueriesTest, RowByRowFormsListWhatAllLists)
{
    instrument("2012", "1号罐");
    instrument("2013", "");
    for (int i = 0; i < 40; ++i) {
        history(i % 3 ? "2012" : "2013", kNow - 1000 + i / 2, i % 4, 0, i % 5 ? 0 : 132);
        history("2055", kNow - 900 + i, 1); // no realtime row
    }
    auto collect = [](RecordList* into, int stopAfter = -1) {
        return [into, stopAfter](const Record& r) {
            into->append(r);
            return stopAfter < 0 || into->size() < stopAfter;
        };
    };
    auto listOf = [](const std::optional<Record>& r, const char* key) {
        RecordList out;
        for (const QVariant& v : r->value(key).toList())
            out << v.toMap();
        return out;
    };
    struct AlarmCase {
        QString search, start, end;
    } alarmCases[] = {{"", "", ""},
                      {"1号", "", ""},
                      {"20", localTime(kNow - 990), localTime(kNow - 885)},
                      {"none", "", ""}};
    for (const AlarmCase& c : alarmCases) {
        SCOPED_TRACE(c.search.toStdString());
        RecordList rows;
        ASSERT_TRUE(SQLConn::device_alarm_rows(c.search, c.start, c.end, collect(&rows)));
        const auto all = SQLConn::device_alarm_list(PageSelector::allRows(), c.search, c.start, c.end);
        ASSERT_TRUE(all);
        EXPECT_EQ(rows, listOf(all, "list"));
    }
    for (const QString& pid : {QStringLiteral("2012"), QStringLiteral("2013")}) {
        RecordList rows;
        Record device;
        ASSERT_TRUE(SQLConn::device_history_rows(
            pid, "", "", [&device](const Record& d) { device = d; }, collect(&rows)));
        const auto all = SQLConn::device_history_list(PageSelector::allRows(), pid, "", "");
        ASSERT_TRUE(all);
        EXPECT_EQ(rows, listOf(all, "device_list"));
        EXPECT_EQ(device, all->value("device_data").toMap());
    }

    RecordList some;
    EXPECT_TRUE(SQLConn::device_alarm_rows("", "", "", collect(&some, 5))) << "stopping early is no failure";
    EXPECT_EQ(some.size(), 5);
    EXPECT_EQ(logLineCount(), 0);

    // Where device_history_list gives no result, so do these.
    RecordList none;
    bool deviceSeen = false;
    EXPECT_FALSE(SQLConn::device_history_rows(
        "2055", "", "", [&](const Record&) { deviceSeen = true; }, collect(&none)));
    EXPECT_FALSE(deviceSeen);
    EXPECT_FALSE(SQLConn::device_alarm_rows("", "2024-13-01 00:00:00", localTime(kNow), collect(&none)));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(PageQueriesTest, AlarmSettingsPagesByProductIdDescending)
{
    for (const char* id : {"2013", "20100", "2011", "2099", "2012"})
        instrument(id, id);
    const auto page1 = SQLConn::alarmSetForPage(PageSelector::number(1));
    const auto page2 = SQLConn::alarmSetForPage(PageSelector::number(2));
    ASSERT_TRUE(page1 && page2);
    EXPECT_EQ(page2->value("alarm_page").toLongLong(), 2);
    QStringList order;
    for (const auto& page : {page1, page2})
        for (const QVariant& r : page->value("list").toList())
            order << r.toMap().value("product_id").toString();
    // Text order: "20100" sorts before "2011".
    EXPECT_EQ(order, (QStringList{"2099", "2013", "2012", "2011", "20100"}));
}

TEST_F(PageQueriesTest, InstrumentListsKeepInsertionOrder)
{
    instrument("2099", "Z");
    instrument("2001", "A");
    const auto monitor = SQLConn::monitor_device_list();
    const auto info = SQLConn::device_info_list();
    const auto basc = SQLConn::basc_select_button();
    const auto names = SQLConn::device_names();
    ASSERT_TRUE(monitor && info && basc && names);
    for (const RecordList* list : {&*monitor, &*info, &*basc, &*names}) {
        ASSERT_EQ(list->size(), 2);
        EXPECT_EQ(list->at(0).value("product_id").toString(), "2099");
    }
    EXPECT_EQ(monitor->first().keys().size(), 20);
    EXPECT_TRUE(monitor->first().contains("maxneedkg"));
    EXPECT_TRUE(monitor->first().contains("percent_confirm"));
    EXPECT_EQ(info->first().keys().size(), 15);
    EXPECT_EQ(basc->first().keys().size(),
              db.scalar("SELECT count(*) FROM pragma_table_info('realtime_data')").toInt());
    EXPECT_EQ(names->at(1), (Record{{"product_id", "2001"}, {"device_name", "A"}}));

    const auto status = SQLConn::alarm_status("2001");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 1);
    EXPECT_TRUE(status->first().contains("vessol_no"));
    EXPECT_TRUE(SQLConn::alarm_status("2055")->isEmpty());
    EXPECT_FALSE(SQLConn::basc_select("2055").has_value());
    EXPECT_EQ(SQLConn::basc_select("2001")->first().value("device_name").toString(), "A");
}

TEST_F(PageQueriesTest, ListsOfSomeInstrumentsReadWhatTheirWholeListsRead)
{
    for (const char* pid : {"2099", "2001", "2050", "20'5", "20%"})
        instrument(pid, QStringLiteral("罐 %1").arg(pid));
    using Whole = std::optional<RecordList> (*)();
    using Some = std::optional<RecordList> (*)(const QStringList&);
    const struct {
        const char* name;
        Whole whole;
        Some some;
    } lists[] = {
        {"monitor", &SQLConn::monitor_device_list, &SQLConn::monitor_device_list},
        {"tank list", &SQLConn::device_info_list, &SQLConn::device_info_list},
        // The popups' statuses: the record alarm_status gives each instrument alone.
        {"alarm status",
         [] {
             RecordList all;
             for (const char* pid : {"2099", "2001", "2050", "20'5", "20%"})
                 all += *SQLConn::alarm_status(QString::fromUtf8(pid));
             return std::optional<RecordList>(all);
         },
         &SQLConn::alarm_status},
    };
    const struct {
        QStringList asked;
        QStringList read;
    } cases[] = {
        {{"2050", "2099"}, {"2099", "2050"}}, // the table's order, not the order asked
        {{"2001", "2077"}, {"2001"}},         // an id without a row is left out
        {{"20%"}, {"20%"}},                   // an id is a value, never a pattern
        {{"20'5", "2001"}, {"2001", "20'5"}},
        {{}, {}},
    };
    for (const auto& list : lists) {
        const std::optional<RecordList> whole = list.whole();
        ASSERT_TRUE(whole);
        for (const auto& c : cases) {
            SCOPED_TRACE(list.name + (" " + c.asked.join(',').toStdString()));
            const std::optional<RecordList> some = list.some(c.asked);
            ASSERT_TRUE(some);
            QStringList read;
            for (const Record& r : *some) {
                read << r.value("product_id").toString();
                const auto same = std::find_if(whole->begin(), whole->end(), [&](const Record& w) {
                    return w.value("product_id") == r.value("product_id");
                });
                ASSERT_NE(same, whole->end());
                EXPECT_EQ(r, *same);
            }
            EXPECT_EQ(read, c.read);
        }
    }
    db.exec("DROP TABLE realtime_data");
    EXPECT_FALSE(SQLConn::monitor_device_list(QStringList{"2001"}));
    EXPECT_FALSE(SQLConn::device_info_list(QStringList{"2001"}));
    EXPECT_FALSE(SQLConn::alarm_status(QStringList{"2001"}));
}

TEST_F(PageQueriesTest, PendingEntriesForThePages)
{
    const char* insert =
        "INSERT INTO device_config_log (product_id, uri, col_name, val, status, end_time) "
        "VALUES (?, ?, ?, '1', ?, ?)";
    struct Row {
        const char* pid;
        const char* uri;
        const char* status;
        QVariant end;
    } rows[] = {{"2012", "l6", "1", QVariant()}, {"2012", "s0", "1", QVariant()}, {"2013", "t4", "1", QVariant()},
                {"2012", "p4", "3", 5},          {"2012", "p4", "1", 5},          {"2012", "p4", "2", QVariant()},
                {"2012", "s1", "1", QString("")}};
    for (const Row& r : rows)
        db.query(insert, {r.pid, r.uri, r.uri, r.status, r.end});

    const auto waiting = SQLConn::alarmSetWaitFor();
    ASSERT_TRUE(waiting);
    QStringList alarmSet;
    for (const Record& r : *waiting)
        alarmSet << QString("%1/%2").arg(r.value("product_id").toString(), r.value("uri").toString());
    EXPECT_EQ(alarmSet, (QStringList{"2012/l6", "2013/t4"}));

    const auto forInstrument = SQLConn::waitForConfig("2012");
    ASSERT_TRUE(forInstrument);
    QStringList pending;
    for (const Record& r : *forInstrument)
        pending << r.value("uri").toString();
    EXPECT_EQ(pending, (QStringList{"l6", "s0", "s1"}));
}

TEST_F(PageQueriesTest, Deletes)
{
    instrument("2012", "T");
    const qlonglong h = history("2012", kNow);
    EXPECT_TRUE(SQLConn::deleteRealDataByPid("2099"));
    EXPECT_TRUE(SQLConn::deleteRealDataByPid("2012"));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM realtime_data").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data").toInt(), 1);

    EXPECT_FALSE(SQLConn::delHisDataById("1 OR 1=1"));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data").toInt(), 1);
    EXPECT_TRUE(SQLConn::delHisDataById(QString::number(h)));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM his_data").toInt(), 0);
}

TEST_F(PageQueriesTest, AcknowledgingSetsOnlyTheNamedQuantities)
{
    instrument("2012", "T");
    instrument("2013", "U");
    const QString confirms =
        "SELECT percent_confirm || pressure_confirm || temperature_confirm FROM realtime_data "
        "WHERE product_id = ?";
    SQLConn::update_alarm_status("2012", {"percent", "pressure", "signal"});
    EXPECT_EQ(db.scalar(confirms, {"2012"}).toString(), "221");
    EXPECT_EQ(db.scalar(confirms, {"2013"}).toString(), "111");
    SQLConn::update_alarm_status("2013", {"quality"});
    EXPECT_EQ(db.scalar(confirms, {"2013"}).toString(), "111");
}

TEST_F(PageQueriesTest, FailuresGiveNoResult)
{
    db.exec("DROP TABLE his_data; DROP TABLE realtime_data");
    EXPECT_FALSE(SQLConn::device_alarm_list(PageSelector::number(1), "", "", ""));
    EXPECT_FALSE(SQLConn::monitor_device_list());
    EXPECT_FALSE(SQLConn::alarmSetForPage(PageSelector::number(1)));
    EXPECT_FALSE(SQLConn::deleteRealDataByPid("2012"));
    EXPECT_FALSE(SQLConn::delHisDataById("1"));
    // Each failure is logged by the primitive and by the operation.
    EXPECT_EQ(logLineCount(), 3 * 6 + 3 * 2);
}

} // namespace
} // namespace varnel::test
