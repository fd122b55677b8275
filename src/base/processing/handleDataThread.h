#pragma once
// The processing thread: the only reader of the data queue. Each cycle takes
// every record waiting, in arrival order, looks up the instrument's realtime
// row and evaluates the record; an empty queue is looked at again after 0.5 s.
// It also starts the periodic resend of stored cloud reports (300 s), sends
// the timed refresh to the window (600 s) and watches the free space of the
// program directory's filesystem (every 10 s, for the head bar).
//
// The database work of one record is one transaction: it is stored whole or
// not at all. A record that cannot be stored for a fault of the database or
// its disk (busy, full, read-only, gone, damaged) is kept, packed, and tried
// again every cycle; the records behind it wait behind it, so the order of
// arrival holds. Storing that fails is told once when it starts, once a
// minute while it lasts and once when it ends, in the error log and in the
// station status (the head bar).
//
// The outside effects of a record (notifications, base-data fetch, alarm
// commands, cloud forwards) follow its commit, so they happen once and the
// window reads what was stored. An alarm does not wait for the database: a
// record kept while storing fails is still judged (read-only where the
// database cannot be written), its alarm goes out at once, and not again when
// it is stored.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "common/Clock.h"
#include "common/InstrumentReport.h"
#include "common/ProductId.h"
#include "common/Record.h"
#include "common/SafeQueue.h"
#include "processing/BaseDataCheck.h"
#include "processing/KeptReports.h"
#include "processing/SiteWatch.h"
#include "processing/StorageHealth.h"
#include "processing/TelemetryEvaluation.h"
#include "storage/ItemTransaction.h"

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

    // Takes the oldest item waiting, a kept one first, and handles it. False
    // when it could not be stored: it is kept (again).
    bool handleDictToDb();
    // The kept records first, oldest first, while storing works (about a
    // second of them per cycle); then every item waiting in the data queue
    // now: stored, or, while older records are kept, judged and kept behind
    // them. False when storing failed this cycle.
    bool handleWaitingItems();
    // One telemetry report: evaluated, then the result written.
    // `rows` is the realtime row lookup (zero or one row).
    void handleO2(const TelemetryReport& report, const RecordList& rows);
    // One parameter report.
    void handleConfig(const RecordList& rows, const ParameterValueReport& report);
    // Stores a test record in test2_data.
    void test2(const TestReport& report);

    // Start of the thread: timers start now; the gateway's software-package
    // entry for the running version is closed.
    void runStartup();
    // One cycle: 0.5 s on the clock when nothing waits (or storing failed
    // last time), every item waiting, then the timers.
    void runOneCycle();
    // Makes run() return after the cycle in progress.
    void requestStop();
    // As requestStop, but run() first handles every item still waiting, the
    // kept ones too (storing that fails is tried again every 0.5 s), without
    // the timers. For an orderly end of the process.
    void stopAfterDraining();

    // Records not stored yet: waiting in the data queue and kept. Any thread.
    std::size_t pendingReports() const { return m_que->size() + m_kept.size(); }
    std::size_t keptReports() const { return m_kept.size(); }

    // The instrument's realtime row as the evaluation reads it (zero or one row).
    static RecordList lookupRealtimeRow(const QString& productId);

    void setNotificationStarter(NotificationStarter starter);
    QStringList temperatureModels() const { return m_temperatureModels; }

protected:
    void run() override;

private:
    struct Effect {
        std::function<void()> action;
        bool raises; // part of raising an alarm: the command and the popup
    };
    // One pass of an item through its transaction.
    struct Attempt {
        bool began = false;
        bool stored = false;
        std::optional<storage::StoreFailure> failure;
        std::vector<Effect> effects;
    };
    enum class Fate { Stored, Kept, Dropped };

    Attempt runItem(const InstrumentReport& item, storage::ItemTransaction::Mode mode);
    void dispatch(const InstrumentReport& item);
    // Stores an item; a kept one is judged read-only for its alarm when the
    // write attempt could not read the database.
    Fate store(const InstrumentReport& item, KeptReports::Marks& marks, storage::StoreFailure* failure);
    void judge(const InstrumentReport& item, KeptReports::Marks& marks);
    // The realtime row, with what reports judged but not stored yet would
    // have written laid over it while judging.
    RecordList realtimeRowFor(const QString& productId) const;
    void noteUnstoredState(const TelemetryReport& report, const Evaluation& e);
    bool handleArrived(const InstrumentReport& item);
    bool retryKept();
    void keep(const InstrumentReport& item, const KeptReports::Marks& marks);
    void runEffects(const std::vector<Effect>& effects, bool stored, KeptReports::Marks& marks);
    void logDropped(const InstrumentReport& item, const storage::StoreFailure& failure);

    // Writes what the evaluation decided and starts its outside effects.
    void applyEvaluation(const TelemetryReport& report, const Evaluation& e);
    void handleParameter(const RecordList& rows, const ParameterValueReport& report);
    void notify(const QString& productId, int alarm);
    // The instrument's alarm state for the operator's summary, as judged from
    // a report made at `time`; goes out with the alarm when the report raises
    // one (stored or not), else with what was stored. Before the refresh, so
    // the window finds it there when the refresh comes.
    void noteAlarmState(const AlarmBoard::Entry& entry, qint64 time, bool raises);
    void fetchBaseData(const QString& productId);
    // The base data again, for an instrument with a value that is not a number.
    void refetchBaseData(const QString& productId);
    void queueAlarmCommand(AlarmCommand command);
    void runTimers();
    void checkDiskSpace();
    void drainQueue();
    // Runs now, or after the commit of the item in hand.
    void effect(std::function<void()> action, bool raises = false);
    // The reading this thread's "every N" waits use (storage lines, disk
    // check, base-data re-asks): monotonic, so a stepped wall clock changes none.
    qint64 intervalNowMs() const { return m_clock->monotonicMs(); }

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
    bool m_failedLastCycle = false;
    bool m_deferEffects = false;
    std::vector<Effect> m_effects;
    KeptReports m_kept;
    // While reports are kept: by instrument, the realtime values (report
    // time, statuses, acknowledgements) the ones judged so far would have
    // stored, so the next is judged against them and not against a row
    // that stopped at the fault. Forgotten once nothing is kept.
    bool m_judging = false;
    QHash<QString, Record> m_unstoredState;
    StorageHealth m_health;
    SiteWatch m_site;
    BaseDataCheck m_baseData;
    qint64 m_lastDiskCheckMs = 0;
    bool m_diskChecked = false;
    bool m_diskLow = false;
};

} // namespace varnel
