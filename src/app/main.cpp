// Entry point of the station: prepares what the long-lived parts share, starts
// the serial link and processing threads, shows the main window and runs the
// event loop.
#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "DisplayCheck.h"
#include "gateway/CloudGateway.h"
#include "cloud/CoapCloudGateway.h"
#include "common/AppPaths.h"
#include "common/LogText.h"
#include "common/ProgramVersion.h"
#include "common/SafeQueue.h"
#include "gui/Main.h"
#include "inventory/InventoryLedger.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "log/LogBudget.h"
#include "processing/WindowNotifier.h"
#include "processing/handleDataThread.h"
#include "settings/Constants.h"
#include "settings/HardwareAddress.h"
#include "settings/Settings.h"
#include "settings/SettingsDefaults.h"
#include "settings/StartupSettings.h"
#include "storage/SchemaMigration.h"
#include "StationCommandLine.h"
#include "StationLock.h"
#include "StopOnSignal.h"

using namespace varnel;

namespace {

// Ends the process at once. The worker threads are asked to stop, but one may
// still run when its wait has run out (a port read, a drain that timed out);
// running static and QThread destructors under it would hang or abort, so we
// flush what is buffered and leave without unwinding. Every log line is
// already flushed when written; only the counts of repeated lines wait.
[[noreturn]] void leave(int code)
{
    if (ErrorLog* log = ErrorLog::instance())
        log->flushRepeats(true);
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void failStart(ErrorLog* errlog, int line, const QString& message)
{
    if (errlog)
        errlog->errorLog(__FILE__, line, message);
    std::fprintf(stderr, "varnel-station: start-up failed: %s\n",
                 redactUrlCredentials(message).toLocal8Bit().constData());
    leave(1);
}

const QString kDefault = QStringLiteral("DEFAULT");
const QString kErrorLogPath = QStringLiteral("/log/error.log");

// One station per program directory: taken before anything else is opened.
// A second start says who runs, on the terminal and in the running one's
// error log (one line, without opening that log as its own), and ends
// without touching the serial port or the database.
void holdStationLock(const QString& programDir)
{
    static StationLock lock;
    const StationLock::Outcome outcome = lock.acquire(programDir);
    if (outcome == StationLock::Outcome::Taken)
        return;
    QString message;
    if (outcome == StationLock::Outcome::HeldByAnother) {
        const qint64 pid = lock.holderPid();
        message = QStringLiteral("another station is running in %1 (pid %2)")
                      .arg(programDir, pid > 0 ? QString::number(pid) : QStringLiteral("unknown"));
    } else {
        message = QStringLiteral("start-up failed: %1").arg(lock.problem());
    }
    ErrorLog::appendOnce(AppPaths::path(kErrorLogPath), message);
    std::fprintf(stderr, "varnel-station: %s\n", message.toLocal8Bit().constData());
    leave(1);
}

// How long the end of the process waits for the serial link to finish its
// cycle, and for the processing thread to store what is still queued or kept
// (storing that fails is tried every 0.5 s; a busy try waits up to 5 s for
// the lock).
constexpr unsigned long kSerialStopWaitMs = 3000;
constexpr unsigned long kDrainWaitMs = 30000;
// And for the cloud forward: a reply takes up to 2 s, then what was not sent is stored.
constexpr int kForwardStopWaitMs = 5000;

// Before the process ends: no more reports are taken from the line, every
// report already acknowledged is stored, and every datagram for the cloud is
// sent or stored for the resend. The window stops taking notifications
// first, so no worker waits for a loop that has ended.
void stopWorkers(ErrorLog* errlog, QObject* window, SerialPort* serial, handleDataThread* processing,
                 inventory::InventoryLedger* ledger)
{
    WindowNotifier::unregisterWindow(window);
    ledger->stop();
    serial->requestStop();
    serial->wait(kSerialStopWaitMs);
    const std::size_t waiting = processing->pendingReports();
    processing->stopAfterDraining();
    if (!processing->wait(kDrainWaitMs)) {
        errlog->errorLog(
            __FILE__, __LINE__,
            QStringLiteral("stopping with %1 queued reports not stored").arg(processing->pendingReports()));
    } else if (waiting > 0) {
        errlog->infoLog(QStringLiteral("%1 queued reports stored before stopping").arg(waiting));
    }
    // After the processing thread, which forwards too.
    if (!CloudGateway::current()->stopForwarding(kForwardStopWaitMs))
        errlog->errorLog(__FILE__, __LINE__, QStringLiteral("stopping before the cloud forward had ended"));
}

// Set once a stop signal has been handled. The window's construction lets
// pending events run, so the handler can fire before the event loop exists;
// QCoreApplication::exit() does nothing then, and the flag carries the stop
// over to the loop.
std::atomic<bool> g_stopRequested{false};

} // namespace

int main(int argc, char** argv)
{
    // --help, --version and an argument not understood start nothing. The
    // application object keeps argc and argv for its life.
    static StationCommandLine commandLine = StationCommandLine::parse(argc, argv);
    if (commandLine.action != StationCommandLine::Action::Run)
        return commandLine.answer();
    static int qtArgc = static_cast<int>(commandLine.qtArgs.size()) - 1;

    const QString programDir = AppPaths::executableDir();
    AppPaths::setProgramDir(programDir);
    holdStationLock(programDir);

    // The error log comes next; it needs the program directory for its path.
    ErrorLog* errlog = nullptr;
    try {
        errlog = new ErrorLog(AppPaths::path(kErrorLogPath), nullptr, ErrorLog::Repeats::CountedPerMinute);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnel-station: cannot open the error log: %s\n", e.what());
        leave(1);
    }
    ErrorLog::setInstance(errlog);

    int line = __LINE__ + 1;
    try {
        // 1. The program directory is known (above).
        // 2. The application object, with the command line handed to Qt.
        // Qt aborts without a display: it is looked for first.
        if (const std::optional<QString> why = missingDisplay(qtArgc, commandLine.qtArgs.data())) {
            const QString message = QStringLiteral(
                "no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for a station without a screen");
            errlog->errorLog(__FILE__, __LINE__, QStringLiteral("%1 (%2)").arg(message, *why));
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            leave(1);
        }
        line = __LINE__ + 1;
        Main::preparePlatform();
        auto* app = new QApplication(qtArgc, commandLine.qtArgs.data());

        // SIGTERM / SIGINT stop the station as closing its window does. Without
        // this the default action still ends the process, so a failure here
        // does not stop the start.
        try {
            new StopOnSignal(
                [errlog](int signo) {
                    errlog->infoLog(QStringLiteral("station stopping on %1").arg(StopOnSignal::signalName(signo)));
                    g_stopRequested = true;
                    // Ends every running loop, also that of an open alarm dialog, so
                    // exec() below returns as it does when the window is closed. The
                    // window is not closed here: deleting it under an open dialog
                    // would pull the dialog away from the code still waiting on it.
                    QCoreApplication::exit(0);
                },
                app);
        } catch (const std::exception& e) {
            errlog->errorLog(__FILE__, __LINE__, QString::fromLocal8Bit(e.what()));
        }

        // The database reaches the schema this program needs (additions only);
        // one newer than the program stops the start before anything is written.
        line = __LINE__ + 1;
        storage::SchemaMigration::migrate(AppPaths::path(conf::db_file_path), errlog);

        // 3. The start-up settings object, with the keys a newer version added
        // (written back in step 8).
        line = __LINE__ + 1;
        std::unique_ptr<Settings> startup = Settings::load(AppPaths::path(conf::config_file_path));
        line = __LINE__ + 1;
        const QStringList filled = fillFromShippedSettings(*startup, *shippedSettings());
        const bool versionUpdated = updateProgramVersion(*startup, programVersion());

        // 4.-7. Identity, open dialogs, program directory, start time.
        line = __LINE__ + 1;
        prepareStartSettings(*startup, HardwareAddress::host(), programDir, QDateTime::currentSecsSinceEpoch());
        // 8. Written back at every start.
        line = __LINE__ + 1;
        startup->writeBack();
        if (!filled.isEmpty())
            errlog->infoLog(
                QStringLiteral("settings taken from the shipped file: %1").arg(filled.join(QStringLiteral(", "))));
        if (versionUpdated)
            errlog->infoLog(QStringLiteral("DEFAULT version updated to %1").arg(programVersion()));

        // 9. The two queues live as long as the process.
        auto* dataQueue = new DataQueue;
        auto* alarmQueue = new AlarmQueue;

        // 10. The data log and its first line.
        line = __LINE__ + 1;
        const QString unit = startup->text(kDefault, QStringLiteral("time_unit"));
        const qint64 interval = startup->integer(kDefault, QStringLiteral("interval"));
        const QString version = startup->text(kDefault, QStringLiteral("version"));
        if (interval < 1 || interval > 1000000)
            throw VarnelError(QStringLiteral("DEFAULT interval %1 is not a usable rotation interval").arg(interval));
        // Both logs share one disk budget (filled in from the shipped file on older sites).
        const qint64 logMb = startup->integer(kDefault, QStringLiteral("log_total_mb"));
        if (logMb < 1 || logMb > 1024 * 1024)
            throw VarnelError(
                QStringLiteral("DEFAULT log_total_mb %1 is not a usable size (1 to 1048576 MiB)").arg(logMb));
        const auto logBudget = std::make_shared<LogBudget>(logMb * LogBudget::kMebibyte);
        errlog->limitTo(logBudget);
        auto* dataLog = new DataLog(AppPaths::path(QStringLiteral("/log/data.log")), unit, static_cast<int>(interval));
        dataLog->limitTo(logBudget);
        dataLog->write(QStringLiteral("first start and the version is %1").arg(version));
        startup.reset();

        // 11. The shared settings object, loaded again after the write-back.
        line = __LINE__ + 1;
        Settings* config = Settings::load(AppPaths::path(conf::config_file_path)).release();
        Settings::setShared(config);
        // The cloud's JSON service is only reached over HTTPS: a plain or
        // unknown address stops the start rather than sending in the clear.
        line = __LINE__ + 1;
        conf::requireHttpsCloud(conf::cloudEndpoints(config));

        CloudGateway::install(std::make_shared<CoapCloudGateway>());

        // 12. The serial link thread; constructing it opens the port (or,
        // with --wait-for-port, leaves a missing one to the reopening).
        line = __LINE__ + 1;
        auto* serial = new SerialPort(
            config, dataQueue, alarmQueue, dataLog, errlog, QStringLiteral("serialReader"), Clock::system(),
            commandLine.waitForPort ? SerialPort::MissingPort::Wait : SerialPort::MissingPort::FailStart);
        registerInstrumentHandlers(serial->handlers(), dataQueue, errlog);
        serial->start();

        // 13. The processing thread; constructing it reads temperature_model.
        line = __LINE__ + 1;
        // It starts once the window is up (step 15): an alarm judged before
        // there is a window to tell would never get its dialog. Reports the
        // link acknowledges meanwhile wait in the queue.
        auto* processing = new handleDataThread(config, dataQueue, alarmQueue, errlog, QStringLiteral("handleData"));
        // The inventory's daily figures, kept up in the background.
        auto* ledger = new inventory::InventoryLedger(AppPaths::path(conf::db_file_path), errlog);
        ledger->start();

        // 14. The application icon.
        line = __LINE__ + 1;
        QApplication::setWindowIcon(QIcon(AppPaths::path(QStringLiteral("/static/image/icon.ico"))));

        // 15. The main window; it lives until the process leaves.
        line = __LINE__ + 1;
        auto* window = new Main(errlog, config, alarmQueue);
        window->show();
        processing->start();

        // 16. The event loop; its return code ends the process. A stop signal
        // handled while the window was being built ends it here instead.
        const int rc = g_stopRequested ? 0 : app->exec();
        stopWorkers(errlog, window, serial, processing, ledger);
        leave(rc);
    } catch (const std::exception& e) {
        failStart(errlog, line, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        failStart(errlog, line, QStringLiteral("unknown failure"));
    }
}
