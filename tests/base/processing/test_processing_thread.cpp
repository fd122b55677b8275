// The processing thread's cycle: one item per 0.5 s in arrival order, the
// dispatch by URI, the start-up close of the fulfilled upgrade entry and the
// two timers, all on a manual clock.
#include "ProcessingFixture.h"

#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <thread>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include "processing/WindowNotifier.h"
#include "settings/Settings.h"
#include "support/PtyFixture.h"

using namespace varnel;
using namespace varnel::test;

namespace {

class ProcessingThread : public ProcessingFixture {
protected:
    TestReport test2Item(const QString& content, qint64 time) { return TestReport{content, time}; }
};

TEST_F(ProcessingThread, HandlesEveryWaitingItemInOneCycleInArrivalOrder)
{
    const QStringList contents{"a", "b", "c", "d", "e"};
    for (int i = 0; i < contents.size(); ++i)
        que.put(test2Item(contents[i], T0 + i));
    // An item that arrives while the cycle runs waits for the next one.
    que.put(telemetry(QStringLiteral("201001"), T0));
    thread->setNotificationStarter([this](quint32, int) {
        if (que.empty())
            que.put(test2Item(QStringLiteral("late"), T0 + 9));
    });
    const qint64 startMs = clock.nowMs();
    thread->runOneCycle();
    EXPECT_EQ(clock.nowMs(), startMs) << "no pause while items wait";
    EXPECT_EQ(que.size(), 1u);
    const RecordList rows = db.query(QStringLiteral("SELECT content, time FROM test2_data ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].value(QStringLiteral("content")).toString(), contents[i]);
        EXPECT_EQ(rows[i].value(QStringLiteral("time")).toLongLong(), T0 + i);
    }
    EXPECT_EQ(history(QStringLiteral("201001")).size(), 1);

    thread->runOneCycle();
    EXPECT_TRUE(que.empty());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM test2_data")).toInt(), 6);
    thread->runOneCycle();
    EXPECT_EQ(clock.nowMs() - startMs, 500) << "an empty queue is looked at again after 0.5 s";
}

TEST_F(ProcessingThread, EmptyQueueOnlySleeps)
{
    const qint64 startMs = clock.nowMs();
    thread->runOneCycle();
    EXPECT_EQ(clock.nowMs() - startMs, 500);
    EXPECT_TRUE(takeNotifications().empty());
    EXPECT_EQ(gateway->resends(), 0);
    EXPECT_TRUE(capture.empty());
}

TEST_F(ProcessingThread, DispatchByUri)
{
    // Without a database file every access would fail and be logged.
    struct Case {
        const char* name;
        InstrumentReport item;
        bool touchesDatabase;
    };
    const Case cases[] = {
        {"o4_dropped", IgnoredReport{QStringLiteral("o4"), QStringLiteral("201001")}, false},
        {"o2_looked_up", telemetry(QStringLiteral("201001"), T0), true},
        {"parameter_looked_up", ParameterValueReport{QStringLiteral("s0"), QStringLiteral("201001"), 600}, true},
        {"test2_stored", test2Item(QStringLiteral("x"), T0), true},
    };
    // A directory in place of the file: opening it fails, also for root.
    // An item that needs the database is kept for the next attempt.
    ASSERT_TRUE(QFile::remove(db.path()));
    ASSERT_TRUE(QDir().mkpath(db.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeThread(QStringLiteral("LT2,T2"));
        const QString before = capture.text();
        que.put(c.item);
        thread->handleDictToDb();
        EXPECT_TRUE(que.empty());
        EXPECT_EQ(thread->keptReports(), c.touchesDatabase ? 1u : 0u);
        EXPECT_EQ(capture.text() != before, c.touchesDatabase);
    }
}

TEST_F(ProcessingThread, UnknownInstrumentsReachTheHandlersWithoutARow)
{
    que.put(ParameterValueReport{QStringLiteral("s0"), QStringLiteral("207777"), 600});
    thread->handleDictToDb();
    EXPECT_TRUE(realtime(QStringLiteral("207777")).isEmpty());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM device_auto_log WHERE product_id = '207777'")).toInt(), 1);

    que.put(telemetry(QStringLiteral("207777"), T0));
    thread->handleDictToDb();
    EXPECT_FALSE(realtime(QStringLiteral("207777")).isEmpty());
    EXPECT_EQ(gateway->fetches(), QStringList{QStringLiteral("207777")});
}

TEST_F(ProcessingThread, StartupClosesOnlyTheUpgradeEntryOfTheRunningVersion)
{
    struct Entry {
        const char* colName;
        const char* val;
        const char* statusAfter;
    };
    const Entry entries[] = {
        {"pelmar_back", "2.1.0", "3"},
        {"pelmar_back", "2.2.0", "1"},
        {"dataup_interval", "2.1.0", "1"},
    };
    for (const Entry& e : entries)
        db.query(QStringLiteral("INSERT INTO device_config_log (product_id, uri, col_name, val, status, create_time) "
                                "VALUES ('a1b2c3d4e5f6', 'u0', ?, ?, '1', ?)"),
                 {e.colName, e.val, T0 - 50});
    thread->runStartup();
    const RecordList rows = db.query(QStringLiteral("SELECT status, end_time FROM device_config_log ORDER BY id"));
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(entries[i].val);
        EXPECT_EQ(rows[i].value(QStringLiteral("status")).toString(), QString::fromLatin1(entries[i].statusAfter));
        EXPECT_EQ(rows[i].value(QStringLiteral("end_time")).isNull(), qstrcmp(entries[i].statusAfter, "1") == 0);
    }
    EXPECT_TRUE(same("end_time", rows[0].value(QStringLiteral("end_time")), T0));
}

// A window on the test's own thread: the timed refresh is sent synchronously
// from the processing side.
class RefreshWindow : public QObject, public WindowMessageReceiver {
public:
    void windowMessage(quint32 message, quint32 wParam, quint32 lParam) override
    {
        received.push_back({message, wParam * 1000 + lParam, clockMs});
    }
    struct Got {
        quint32 message;
        quint32 number;
        qint64 atMs;
    };
    std::vector<Got> received;
    qint64 clockMs = 0;
};

// Both timers run on the monotonic clock: a wall clock set back an hour (an
// NTP correction) or forward a day in the middle changes neither schedule.
class ProcessingTimers : public ProcessingThread, public ::testing::WithParamInterface<qint64> {};

TEST_P(ProcessingTimers, ResendEvery300SecondsAndRefreshEvery600)
{
    const qint64 wallStepMs = GetParam();
    RefreshWindow window;
    WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, &window, &window);
    const qint64 startMs = clock.monotonicMs();
    thread->runStartup();
    int resendsAt299 = -1;
    for (int cycle = 1; cycle <= 2400; ++cycle) { // 1200 s
        if (cycle == 200)
            clock.setMs(clock.nowMs() + wallStepMs);
        window.clockMs = clock.monotonicMs() + 500;
        thread->runOneCycle();
        if (clock.monotonicMs() - startMs == 299500)
            resendsAt299 = gateway->resends();
    }
    WindowNotifier::unregisterWindow(&window);
    EXPECT_EQ(resendsAt299, 0);
    EXPECT_EQ(gateway->resends(), 4);
    ASSERT_EQ(window.received.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(window.received[i].message, WM_REFRESH);
        EXPECT_EQ(window.received[i].number, 1234u);
        EXPECT_EQ(window.received[i].atMs - startMs, qint64(600000 * (i + 1)));
    }
    EXPECT_TRUE(takeNotifications().empty()) << "the timed refresh does not use a notification thread";
}

INSTANTIATE_TEST_SUITE_P(WallClock, ProcessingTimers,
                         ::testing::Values(qint64(0), qint64(-3600 * 1000), qint64(86400 * 1000)),
                         [](const auto& info) {
                             return info.param == 0  ? std::string("Steady")
                                    : info.param < 0 ? std::string("SetBackOneHour")
                                                     : std::string("SetForwardOneDay");
                         });

TEST_F(ProcessingThread, RunsAsAThreadUntilAskedToStop)
{
    que.put(test2Item(QStringLiteral("threaded"), T0));
    thread->start();
    EXPECT_TRUE(waitUntil([this]() { return que.empty(); }, 10000));
    thread->requestStop();
    EXPECT_TRUE(thread->wait(10000));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT content FROM test2_data")).toString(), QStringLiteral("threaded"));
    EXPECT_EQ(thread->objectName(), QStringLiteral("handleData"));
}

// Stands in for the main window on its own GUI thread; the alarm popup
// (50076) stays open until the test closes it.
class PopupWindow : public QObject, public WindowMessageReceiver {
public:
    void windowMessage(quint32 message, quint32 wParam, quint32 lParam) override
    {
        {
            QMutexLocker lock(&mutex);
            received.push_back({message, wParam * 1000 + lParam});
        }
        // Like a modal dialog: other messages are still handled meanwhile.
        if (message == WM_REFRESH_ALARM) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&]() {
                if (popupClosed.tryAcquire())
                    loop.quit();
            });
            poll.start(5);
            loop.exec();
        }
    }
    std::vector<std::pair<quint32, quint32>> got()
    {
        QMutexLocker lock(&mutex);
        return received;
    }
    QSemaphore popupClosed;
    QMutex mutex;
    std::vector<std::pair<quint32, quint32>> received;
};

TEST_F(ProcessingThread, AlarmNotificationsRunOnThreadsOfTheirOwn)
{
    // The thread as start-up builds it, with its own notification threads.
    thread = std::make_unique<handleDataThread>(settings.get(), &que, &aque, capture.log(),
                                                QStringLiteral("handleData"), &clock);
    QThread gui;
    gui.start();
    auto* window = new PopupWindow;
    window->moveToThread(&gui);
    WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, window, window);

    const QString pids[] = {QStringLiteral("202001234567"), QStringLiteral("20999")};
    for (const QString& pid : pids) {
        insertRealtime(pid, {{"pressure_stand_full", 1.6},
                             {"pressure_alarm", "0.10,1.20"},
                             {"pressure_status", 0},
                             {"pressure_confirm", 0},
                             {"update_time", T0 - 60},
                             {"product_version", "LT200"}});
        que.put(telemetry(pid, T0, {{"pressure", 1.5}}));
    }
    std::atomic<bool> handled{false};
    std::thread processing([&]() {
        thread->handleDictToDb();
        thread->handleDictToDb();
        handled = true;
    });
    // The open popups hold up neither the processing thread nor each other.
    EXPECT_TRUE(waitUntil([&]() { return handled.load(); }, 10000)) << "the processing thread waited for the popup";
    // Both popups open at once: each notification has a thread of its own.
    const auto popups = [&]() {
        const auto got = window->got();
        return std::count_if(got.begin(), got.end(), [](const auto& m) { return m.first == WM_REFRESH_ALARM; });
    };
    EXPECT_TRUE(waitUntil([&]() { return popups() == 2; }, 10000))
        << "a popup held up another instrument's notifications";
    window->popupClosed.release(10);
    processing.join();
    EXPECT_TRUE(waitUntil([&]() { return window->got().size() == 4; }, 10000));

    auto got = window->got();
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<quint32, quint32>> expected{{WM_REFRESH, 999u},
                                                            {WM_REFRESH, 2001234567u},
                                                            {WM_REFRESH_ALARM, 999u},
                                                            {WM_REFRESH_ALARM, 2001234567u}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(takeAlarmCommands(), (std::vector<int>{1, 1}));

    QMetaObject::invokeMethod(
        window, [window]() { delete window; }, Qt::BlockingQueuedConnection);
    gui.quit();
    gui.wait();
}

TEST(ProcessingThreadSettings, TemperatureModelsAreReadOnceAtConstruction)
{
    struct Case {
        const char* name;
        const char* ini;
        QStringList models;
        bool throws;
    };
    const Case cases[] = {
        {"list", "[DEFAULT]\ntemperature_model = LT2,T2\n", {"LT2", "T2"}, false},
        {"single_model", "[DEFAULT]\ntemperature_model = T2\n", {"T2"}, false},
        {"empty", "[DEFAULT]\ntemperature_model =\n", {}, false},
        {"missing_key", "[DEFAULT]\nversion = 1\n", {}, true},
        {"missing_section", "[DATA]\nmode = 1\n", {}, true},
    };
    DataQueue que;
    AlarmQueue aque;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = Settings::fromText(QString::fromLatin1(c.ini));
        if (c.throws) {
            EXPECT_THROW(handleDataThread(settings.get(), &que, &aque, nullptr, QStringLiteral("handleData")),
                         SettingsError);
            continue;
        }
        handleDataThread thread(settings.get(), &que, &aque, nullptr, QStringLiteral("handleData"));
        EXPECT_EQ(thread.temperatureModels(), c.models);
        settings->set(QStringLiteral("DEFAULT"), QStringLiteral("temperature_model"), QStringLiteral("changed"));
        EXPECT_EQ(thread.temperatureModels(), c.models);
    }
}

} // namespace
