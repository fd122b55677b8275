#pragma once
// The processing thread: the only reader of the data queue. Each cycle takes
// every record waiting, in arrival order, looks up the instrument's realtime
// row and evaluates the record; an empty queue is looked at again after 0.5 s.
// It also starts the periodic resend of stored cloud reports (300 s) and sends
// the timed refresh to the window (600 s).
//
// The database work of one record is one transaction. A database that another
// program holds for longer than the busy wait keeps the record in the queue
// for the next cycle (one error-log line per attempt); its outside effects
// (notifications, base-data fetch, alarm commands, cloud forwards) follow the
// commit, so they happen once and the window reads what was stored.
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <vector>

#include "common/Clock.h"
#include "common/ProductId.h"
#include "common/Record.h"
#include "common/SafeQueue.h"

namespace varnel {

class ErrorLog;
class Settings;

class handleDataThread : public QThread {
public:
    // Starts one window notification for an instrument (alarm 0: refresh,
    // otherwise refresh and popup). The default runs sendMessageToWin on a
    // detached thread of its own, so the processing thread never waits for
    // the operator.
    using NotificationStarter = std::function<void(quint32 instrument, int alarm)>;

    // Reads DEFAULT temperature_model (a list) under the settings lock; throws
    // SettingsError when it is missing.
    handleDataThread(Settings* config, DataQueue* que, AlarmQueue* aque, ErrorLog* errlog, const QString& name,
                     Clock* clock = Clock::system());

    // Takes one item from the data queue and dispatches it. False when the
    // database was busy: the item is back at the front of the queue.
    bool handleDictToDb();
    // Every item waiting now, in arrival order; stops at a busy database.
    // Returns false when it stopped so.
    bool handleWaitingItems();
    // The evaluation of one telemetry report (deviceDict already set).
    void handleO2(Record& item);
    // One parameter report; `rows` is the realtime row lookup (zero or one row).
    void handleConfig(const RecordList& rows, const Record& item);
    // Stores a test record in test2_data.
    void test2(const Record& item);

    // Start of the thread: timers start now; the gateway's software-package
    // entry for the running version is closed.
    void runStartup();
    // One cycle: 0.5 s on the clock when the queue is empty (or the database
    // was busy last time), every item waiting, then the timers.
    void runOneCycle();
    // Makes run() return after the cycle in progress.
    void requestStop();
    // As requestStop, but run() first handles every item still waiting (a
    // busy database is tried again every 0.5 s), without the timers. For an
    // orderly end of the process.
    void stopAfterDraining();

    // The instrument's realtime row as the evaluation reads it (zero or one row).
    static RecordList lookupRealtimeRow(const QString& productId);

    void setNotificationStarter(NotificationStarter starter);
    QStringList temperatureModels() const { return m_temperatureModels; }

protected:
    void run() override;

private:
    void evaluateTelemetry(Record& item);
    void handleParameter(const RecordList& rows, const Record& item);
    void notify(const QString& productId, int alarm);
    void fetchBaseData(const QString& productId);
    void queueAlarmCommand(AlarmCommand command);
    void runTimers();
    void drainQueue();
    // Runs now, or after the commit of the item in hand.
    void effect(std::function<void()> action);

    Settings* m_config;
    DataQueue* m_que;
    AlarmQueue* m_aque;
    ErrorLog* m_errlog;
    Clock* m_clock;
    QStringList m_temperatureModels;
    NotificationStarter m_notify;
    // Monotonic: a wall clock stepped back must not hold the resend up.
    qint64 m_lastResendMs = 0;
    qint64 m_lastRefreshMs = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drainOnStop{false};
    bool m_busyLastCycle = false;
    bool m_deferEffects = false;
    std::vector<std::function<void()>> m_effects;
};

} // namespace varnel
