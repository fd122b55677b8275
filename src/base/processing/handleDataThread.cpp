#include "processing/handleDataThread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "cloud/CloudGateway.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "processing/WindowNotifier.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/DBUtil.h"
#include "storage/ItemTransaction.h"

namespace varnel {

namespace {
constexpr int CYCLE_SLEEP_MS = 500;
constexpr qint64 RESEND_INTERVAL_MS = 300 * 1000;
constexpr qint64 REFRESH_INTERVAL_MS = 600 * 1000;
constexpr quint32 TIMED_REFRESH_NUMBER = 1234;
constexpr int LOCK_SHARE_AFTER_MS = 200;
constexpr int LOCK_SHARE_PAUSE_MS = 30;

// The instrument's latest state, three statuses under the names the
// evaluation compares against.
const QString REALTIME_LOOKUP = QStringLiteral(
    "SELECT pressure_stand, pressure_stand_full, pressure_stand_middle, pressure_alarm, pressure_confirm, "
    "pressure_status AS oldp_status, vessol_no, temperature, temperature_alarm, temperature_confirm, "
    "temperature_status AS oldt_status, media, vessel_type, vessel_diameter, nominal_volume, psensor_type, "
    "diffpressure_stand, capacitance_stand, liquid_alarm, percent_confirm, percent_status AS oldl_status, "
    "product_version, user_density, update_time, dataup_interval "
    "FROM realtime_data WHERE product_id = ?");

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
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
      m_temperatureModels(readTemperatureModels(config))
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
    while (!m_que->empty()) {
        if (!handleWaitingItems())
            m_clock->sleepMs(CYCLE_SLEEP_MS);
    }
}

void handleDataThread::runStartup()
{
    m_lastResendMs = m_lastRefreshMs = m_clock->monotonicMs();
    const qint64 now = m_clock->nowSeconds();
    try {
        QString version;
        {
            SettingsLocker lock;
            version = m_config->text(QStringLiteral("DEFAULT"), QStringLiteral("version"));
        }
        // The gateway now runs the version an upgrade entry asked for: that entry is done.
        DBUtil::insertOrUpdateOne(
            QStringLiteral("UPDATE device_config_log SET status = '3', end_time = ? "
                           "WHERE col_name = 'pelmar_back' AND status = '1' AND val = ?"),
            {now, version});
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("processing start-up: %1").arg(what(e)));
    }
}

void handleDataThread::runOneCycle()
{
    // A busy database is not asked again at once: each attempt already waited
    // the busy time, and one that fails at once must not spin.
    if (m_que->empty() || m_busyLastCycle)
        m_clock->sleepMs(CYCLE_SLEEP_MS);
    m_busyLastCycle = !handleWaitingItems();
    runTimers();
}

bool handleDataThread::handleWaitingItems()
{
    // Other writers (the operator's acknowledgements, cloud threads) wait for
    // the lock with growing pauses; a long backlog handled back to back would
    // never let them in, so the lock is left free for a moment now and then.
    using namespace std::chrono;
    auto busySince = steady_clock::now();
    // Only what waits now: items that arrive meanwhile go to the next cycle,
    // so the timers keep their schedule under a steady stream.
    for (std::size_t n = m_que->size(); n > 0; --n) {
        if (steady_clock::now() - busySince >= milliseconds(LOCK_SHARE_AFTER_MS)) {
            std::this_thread::sleep_for(milliseconds(LOCK_SHARE_PAUSE_MS));
            busySince = steady_clock::now();
        }
        try {
            if (!handleDictToDb())
                return false;
        } catch (const std::exception& e) {
            VARNEL_ERRLOG(m_errlog, what(e));
        }
    }
    return true;
}

void handleDataThread::effect(std::function<void()> action)
{
    if (m_deferEffects)
        m_effects.push_back(std::move(action));
    else
        action();
}

void handleDataThread::runTimers()
{
    try {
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
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, what(e));
    }
}

bool handleDataThread::handleDictToDb()
{
    std::optional<Record> taken = m_que->tryTake();
    if (!taken)
        return true;
    const QString uri = taken->value(QStringLiteral("uri")).toString();
    if (uri == QLatin1String("o4"))
        return true;

    const Record original = *taken;
    const auto keep = [&](const QString& why) {
        m_que->putFront(original);
        VARNEL_ERRLOG(m_errlog, QStringLiteral("database busy, %1 report of %2 kept for the next cycle: %3")
                                    .arg(uri, original.value(QStringLiteral("product_id")).toString(), why));
        return false;
    };
    storage::ItemTransaction transaction(DBUtil::dbPath());
    if (transaction.state() == storage::ItemTransaction::State::Busy)
        return keep(transaction.error());

    m_effects.clear();
    m_deferEffects = true;
    Record& item = *taken;
    try {
        if (uri == QLatin1String("test2")) {
            test2(item);
        } else {
            const QString productId = item.value(QStringLiteral("product_id")).toString();
            const RecordList rows = lookupRealtimeRow(productId);
            item.insert(QStringLiteral("deviceDict"), rows.isEmpty() ? QVariant() : QVariant(rows.first()));
            if (uri == QLatin1String("o2"))
                handleO2(item);
            else
                handleConfig(rows, item);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("handleDictToDb: %1").arg(what(e)));
    }
    m_deferEffects = false;
    std::vector<std::function<void()>> effects = std::move(m_effects);
    m_effects.clear();

    if (transaction.state() == storage::ItemTransaction::State::Open && !transaction.commit()) {
        if (transaction.lastFailureWasBusy())
            return keep(transaction.error());
        VARNEL_ERRLOG(m_errlog, QStringLiteral("handleDictToDb: %1 report of %2 not stored: %3")
                                    .arg(uri, original.value(QStringLiteral("product_id")).toString(),
                                         transaction.error()));
    }
    for (const auto& action : effects) {
        try {
            action();
        } catch (const std::exception& e) {
            VARNEL_ERRLOG(m_errlog, QStringLiteral("handleDictToDb: %1").arg(what(e)));
        }
    }
    return true;
}

RecordList handleDataThread::lookupRealtimeRow(const QString& productId)
{
    return DBUtil::executeQuery(REALTIME_LOOKUP, {productId});
}

void handleDataThread::test2(const Record& item)
{
    try {
        DBUtil::insertOrUpdateOne(QStringLiteral("INSERT INTO test2_data (content, time) VALUES (?, ?)"),
                                  {item.value(QStringLiteral("content")), item.value(QStringLiteral("time"))});
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errlog, QStringLiteral("test2: %1").arg(what(e)));
    }
}

void handleDataThread::notify(const QString& productId, int alarm)
{
    effect([this, productId, alarm] {
        try {
            const quint32 instrument = instrumentNumber(productId);
            if (m_notify)
                m_notify(instrument, alarm);
        } catch (const std::exception& e) {
            VARNEL_ERRLOG(m_errlog, QStringLiteral("notification for %1: %2").arg(productId, what(e)));
        }
    });
}

void handleDataThread::fetchBaseData(const QString& productId)
{
    effect([this, productId] { CloudGateway::current()->fetchBaseData(productId, m_errlog); });
}

void handleDataThread::queueAlarmCommand(AlarmCommand command)
{
    effect([this, command] { m_aque->put(alarmMessage(command)); });
}

} // namespace varnel
