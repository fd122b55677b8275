#include "processing/handleDataThread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "gateway/CloudGateway.h"
#include "common/AppPaths.h"
#include "common/DiskSpace.h"
#include "common/StationStatus.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "processing/WindowNotifier.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/DBUtil.h"
#include "storage/SqliteConnection.h"

namespace varnel {

namespace {
constexpr int CYCLE_SLEEP_MS = 500;
constexpr qint64 RESEND_INTERVAL_MS = 300 * 1000;
constexpr qint64 REFRESH_INTERVAL_MS = 600 * 1000;
constexpr int LOCK_SHARE_AFTER_MS = 200;
constexpr int LOCK_SHARE_PAUSE_MS = 30;
// Kept records stored per cycle before the cycle goes on with what arrived
// and the timers.
constexpr int KEPT_WORK_PER_CYCLE_MS = 1000;
constexpr qint64 DISK_CHECK_INTERVAL_MS = 10000;

// The instrument's latest state, three statuses under the names the
// evaluation compares against.
const QString REALTIME_LOOKUP = QStringLiteral(
    "SELECT pressure_stand, pressure_stand_full, pressure_stand_middle, pressure_alarm, pressure_confirm, "
    "pressure_status AS oldp_status, vessol_no, temperature, temperature_alarm, temperature_confirm, "
    "temperature_status AS oldt_status, media, vessel_type, vessel_diameter, nominal_volume, psensor_type, "
    "diffpressure_stand, capacitance_stand, liquid_alarm, percent_confirm, percent_status AS oldl_status, "
    "product_version, user_density, update_time, dataup_interval, device_name "
    "FROM realtime_data WHERE product_id = ?");

// A report's fields for a log line: every field with its value.
QString fieldsText(const Record& r)
{
    QStringList parts;
    for (auto it = r.constBegin(); it != r.constEnd(); ++it)
        parts << it.key() + QLatin1Char('=') + storage::valueText(*it);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QStringList readTemperatureModels(Settings* config)
{
    if (!config)
        throw SettingsError(QStringLiteral("no settings object for the processing thread"));
    SettingsLocker lock;
    QStringList models;
    for (const QString& m : config->list(QStringLiteral("DEFAULT"), QStringLiteral("temperature_model"))) {
        // An empty entry would match every product version.
        const QString t = m.trimmed();
        if (!t.isEmpty())
            models.append(t);
    }
    return models;
}
} // namespace

handleDataThread::handleDataThread(Settings* config, DataQueue* que, AlarmQueue* aque, ErrorLog* errlog,
                                   const QString& name, Clock* clock)
    : m_config(config), m_que(que), m_aque(aque), m_errlog(errlog), m_clock(clock ? clock : Clock::system()),
      m_temperatureModels(readTemperatureModels(config)), m_health(errlog)
{
    setObjectName(name);
    m_lastResendMs = m_lastRefreshMs = m_clock->monotonicMs();
    m_notify = [errlog](quint32 instrument, int alarm) {
        std::thread([instrument, errlog, alarm]() {
            sendMessageToWin(instrument, errlog, QStringLiteral("o2"), alarm);
        }).detach();
    };
}

void handleDataThread::setNotificationStarter(NotificationStarter starter)
{
    m_notify = std::move(starter);
}

void handleDataThread::requestStop()
{
    m_stop.store(true);
}

void handleDataThread::stopAfterDraining()
{
    m_drainOnStop.store(true);
    m_stop.store(true);
}

void handleDataThread::run()
{
    runStartup();
    while (!m_stop.load())
        runOneCycle();
    if (m_drainOnStop.load())
        drainQueue();
}

void handleDataThread::drainQueue()
{
    while (pendingReports() > 0) {
        if (!handleWaitingItems())
            m_clock->sleepMs(CYCLE_SLEEP_MS);
        m_health.tick(m_kept.size(), intervalNowMs());
    }
}

void handleDataThread::runStartup()
{
    m_lastResendMs = m_lastRefreshMs = m_clock->monotonicMs();
    const qint64 now = m_clock->nowSeconds();
    m_site.load(m_errlog);
    VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("processing start-up"), [&] {
        QString version;
        {
            SettingsLocker lock;
            version = m_config->text(QStringLiteral("DEFAULT"), QStringLiteral("version"));
        }
        // The gateway now runs the version an upgrade entry asked for: that entry is done.
        DBUtil::insertOrUpdateOne(QStringLiteral("UPDATE device_config_log SET status = '3', end_time = ? "
                                                 "WHERE col_name = 'pelmar_back' AND status = '1' AND val = ?"),
                                  {now, version});
    });
}

void handleDataThread::runOneCycle()
{
    // Storing that failed is not tried again at once: a busy attempt already
    // waited the busy time, and one that fails at once must not spin.
    if ((m_que->empty() && m_kept.empty()) || m_failedLastCycle)
        m_clock->sleepMs(CYCLE_SLEEP_MS);
    m_failedLastCycle = !handleWaitingItems();
    runTimers();
    m_health.tick(m_kept.size(), intervalNowMs());
    checkDiskSpace();
}

bool handleDataThread::handleWaitingItems()
{
    // Other writers (the operator's acknowledgements, cloud threads) wait for
    // the lock with growing pauses; a long backlog handled back to back would
    // never let them in, so the lock is left free for a moment now and then.
    using namespace std::chrono;
    auto busySince = steady_clock::now();
    const auto shareLock = [&busySince] {
        if (steady_clock::now() - busySince >= milliseconds(LOCK_SHARE_AFTER_MS)) {
            std::this_thread::sleep_for(milliseconds(LOCK_SHARE_PAUSE_MS));
            busySince = steady_clock::now();
        }
    };
    // A failure that escapes an item is logged; the cycle goes on.
    const auto guarded = [this](auto step) {
        bool storing = true;
        VARNEL_RUN_LOGGED(m_errlog, QString(), [&] { storing = step(); });
        return storing;
    };
    bool storing = true;
    const auto keptUntil = steady_clock::now() + milliseconds(KEPT_WORK_PER_CYCLE_MS);
    while (!m_kept.empty() && steady_clock::now() < keptUntil) {
        shareLock();
        if (!guarded([this] { return retryKept(); })) {
            storing = false;
            break;
        }
    }
    // Only what waits now: items that arrive meanwhile go to the next cycle,
    // so the timers keep their schedule under a steady stream.
    for (std::size_t n = m_que->size(); n > 0; --n) {
        shareLock();
        std::optional<InstrumentReport> item = m_que->tryTake();
        if (!item)
            break;
        if (!guarded([&] { return handleArrived(*item); }))
            storing = false;
    }
    return storing;
}

void handleDataThread::effect(std::function<void()> action, bool raises)
{
    if (m_deferEffects)
        m_effects.push_back({std::move(action), raises});
    else
        action();
}

void handleDataThread::runTimers()
{
    VARNEL_RUN_LOGGED(m_errlog, QString(), [this] {
        const qint64 now = m_clock->monotonicMs();
        if (now - m_lastResendMs >= RESEND_INTERVAL_MS) {
            m_lastResendMs = now;
            CloudGateway::current()->startResend(m_errlog);
        }
        if (now - m_lastRefreshMs >= REFRESH_INTERVAL_MS) {
            m_lastRefreshMs = now;
            // Synchronous on purpose: the window only refreshes its pages.
            sendMessageToWin(TIMED_REFRESH_NUMBER, m_errlog, QStringLiteral("o2"), 0);
        }
    });
}

void handleDataThread::checkDiskSpace()
{
    const qint64 now = intervalNowMs();
    if (m_diskChecked && now - m_lastDiskCheckMs < DISK_CHECK_INTERVAL_MS)
        return;
    m_diskChecked = true;
    m_lastDiskCheckMs = now;
    const std::optional<DiskSpace> space = DiskSpace::of(AppPaths::programDir());
    if (!space)
        return;
    StationStatus::Disk disk;
    disk.low = space->low();
    disk.freeGb = space->freeGiB();
    if (disk.low && !m_diskLow)
        VARNEL_ERRLOG(m_errlog, QStringLiteral("little free space for %1: %2 GiB of %3 GiB")
                                    .arg(AppPaths::programDir())
                                    .arg(disk.freeGb, 0, 'f', 1)
                                    .arg(space->totalGiB(), 0, 'f', 1));
    m_diskLow = disk.low;
    StationStatus::instance().setDisk(disk);
}

bool handleDataThread::handleDictToDb()
{
    if (!m_kept.empty())
        return retryKept();
    std::optional<InstrumentReport> taken = m_que->tryTake();
    return !taken || handleArrived(*taken);
}

bool handleDataThread::handleArrived(const InstrumentReport& item)
{
    if (std::holds_alternative<IgnoredReport>(item))
        return true;
    KeptReports::Marks marks;
    if (!m_kept.empty()) {
        // Older records wait: this one waits behind them, its alarm not.
        judge(item, marks);
        keep(item, marks);
        return true;
    }
    storage::StoreFailure failure;
    if (store(item, marks, &failure) != Fate::Kept)
        return true;
    keep(item, marks);
    m_health.failed(failure, m_kept.size(), intervalNowMs());
    return false;
}

bool handleDataThread::retryKept()
{
    KeptReports::Report report = m_kept.front();
    storage::StoreFailure failure;
    const Fate fate = store(report.item, report.marks, &failure);
    if (fate == Fate::Kept) {
        m_kept.setFrontMarks(report.marks);
        m_health.failed(failure, m_kept.size(), intervalNowMs());
        return false;
    }
    m_kept.popFront();
    if (m_kept.empty())
        m_unstoredState.clear(); // the table holds it all again
    m_health.keptDone(fate == Fate::Stored, m_kept.size());
    return true;
}

void handleDataThread::keep(const InstrumentReport& item, const KeptReports::Marks& marks)
{
    if (const std::size_t dropped = m_kept.push({item, marks}))
        m_health.dropped(dropped, m_kept.budgetBytes(), intervalNowMs());
}

handleDataThread::Fate handleDataThread::store(const InstrumentReport& item, KeptReports::Marks& marks,
                                               storage::StoreFailure* failure)
{
    Attempt a = runItem(item, storage::ItemTransaction::Mode::Write);
    marks.judged = marks.judged || a.began;
    runEffects(a.effects, a.stored, marks);
    if (a.stored)
        return Fate::Stored;
    *failure = a.failure.value_or(
        storage::StoreFailure{storage::StoreFailure::Kind::Other, QStringLiteral("not stored")});
    if (!failure->keepsItem()) {
        logDropped(item, *failure);
        return Fate::Dropped;
    }
    // A lock held by another program, or a database that would not open:
    // the alarm is judged from what can still be read.
    if (!marks.judged)
        judge(item, marks);
    return Fate::Kept;
}

void handleDataThread::judge(const InstrumentReport& item, KeptReports::Marks& marks)
{
    // Reset however the attempt ends: a write attempt must read the table itself.
    struct Judging {
        bool& on;
        explicit Judging(bool& flag) : on(flag) { on = true; }
        ~Judging() { on = false; }
    };
    Attempt a;
    {
        Judging judging(m_judging);
        a = runItem(item, storage::ItemTransaction::Mode::ReadOnly);
    }
    marks.judged = marks.judged || a.began;
    runEffects(a.effects, false, marks);
}

handleDataThread::Attempt handleDataThread::runItem(const InstrumentReport& item, storage::ItemTransaction::Mode mode)
{
    Attempt a;
    storage::ItemTransaction transaction(DBUtil::dbPath(), mode);
    a.began = transaction.began();
    if (a.began) {
        m_effects.clear();
        m_deferEffects = true;
        dispatch(item);
        m_deferEffects = false;
        a.effects = std::move(m_effects);
        m_effects.clear();
        a.stored = transaction.commit();
    }
    a.failure = transaction.failure();
    return a;
}

void handleDataThread::dispatch(const InstrumentReport& item)
{
    VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("handleDictToDb"), [&] {
        if (const auto* test = std::get_if<TestReport>(&item))
            test2(*test);
        else if (const auto* telemetry = std::get_if<TelemetryReport>(&item))
            handleO2(*telemetry, realtimeRowFor(telemetry->productId));
        else if (const auto* parameter = std::get_if<ParameterValueReport>(&item))
            handleConfig(realtimeRowFor(parameter->productId), *parameter);
    });
}

void handleDataThread::runEffects(const std::vector<Effect>& effects, bool stored, KeptReports::Marks& marks)
{
    // Raising goes out once per record, stored or not; the rest only with
    // what was stored.
    bool raises = false;
    for (const Effect& e : effects) {
        raises = raises || e.raises;
        if (e.raises ? marks.raised : !stored)
            continue;
        VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("handleDictToDb"), e.action);
    }
    marks.raised = marks.raised || raises;
}

void handleDataThread::logDropped(const InstrumentReport& item, const storage::StoreFailure& failure)
{
    const Record fields = reportFields(item);
    // The line is the report's only record: each is written, none counted.
    if (m_errlog)
        m_errlog->errorLogEach(__FILE__, __LINE__,
                               QStringLiteral("handleDictToDb: %1 report of %2 cannot be stored and is dropped: %3; "
                                              "the report: %4")
                                   .arg(fields.value(QStringLiteral("uri")).toString(),
                                        fields.value(QStringLiteral("product_id")).toString(), failure.message,
                                        fieldsText(fields)));
}

RecordList handleDataThread::lookupRealtimeRow(const QString& productId)
{
    return DBUtil::executeQuery(REALTIME_LOOKUP, {productId});
}

RecordList handleDataThread::realtimeRowFor(const QString& productId) const
{
    RecordList rows = lookupRealtimeRow(productId);
    const auto unstored = m_unstoredState.constFind(productId);
    if (m_judging && !rows.isEmpty() && unstored != m_unstoredState.constEnd()) {
        for (auto it = unstored->constBegin(); it != unstored->constEnd(); ++it)
            rows.first().insert(it.key(), it.value());
    }
    return rows;
}

void handleDataThread::noteUnstoredState(const TelemetryReport& report, const Evaluation& e)
{
    if (e.firstReport)
        return; // no row to lay it over
    // Under the names the lookup reads them by.
    Record& state = m_unstoredState[report.productId];
    state.insert(QStringLiteral("update_time"), report.time);
    state.insert(QStringLiteral("oldp_status"), e.pressureStatus);
    state.insert(QStringLiteral("oldt_status"), e.temperatureStatus);
    state.insert(QStringLiteral("oldl_status"), e.storedLevelStatus);
    for (const Evaluation::Quantity& q : e.quantities) {
        if (q.confirm == Evaluation::Confirm::Clear)
            state.insert(QString::fromLatin1(q.column), 0);
        else if (q.confirm == Evaluation::Confirm::Raise)
            state.insert(QString::fromLatin1(q.column), 1);
        else if (q.confirm == Evaluation::Confirm::Acknowledge)
            state.insert(QString::fromLatin1(q.column), 2);
    }
}

void handleDataThread::test2(const TestReport& report)
{
    VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("test2"), [&] {
        DBUtil::insertOrUpdateOne(QStringLiteral("INSERT INTO test2_data (content, time) VALUES (?, ?)"),
                                  {report.content, qlonglong(report.time)});
    });
}

void handleDataThread::notify(const QString& productId, int alarm)
{
    const auto action = [this, productId, alarm] {
        VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("notification for %1").arg(productId), [&] {
            const quint32 instrument = instrumentNumber(productId);
            if (m_notify)
                m_notify(instrument, alarm);
        });
    };
    // The popup (alarm 1) is part of raising the alarm.
    effect(action, alarm != 0);
}

void handleDataThread::noteAlarmState(const AlarmBoard::Entry& entry, qint64 time, bool raises)
{
    effect([entry, time] { AlarmBoard::instance().report(entry, time); }, raises);
}

void handleDataThread::fetchBaseData(const QString& productId)
{
    effect([this, productId] { CloudGateway::current()->fetchBaseData(productId, m_errlog); });
}

void handleDataThread::refetchBaseData(const QString& productId)
{
    // Decided when the fetch would go out, so a record kept meanwhile does
    // not use up the hour.
    effect([this, productId] {
        if (m_baseData.refetchDue(productId, intervalNowMs()))
            CloudGateway::current()->fetchBaseData(productId, m_errlog);
    });
}

void handleDataThread::queueAlarmCommand(AlarmCommand command)
{
    effect([this, command] { m_aque->put(alarmMessage(command)); }, command == AlarmCommand::On);
}

} // namespace varnel
