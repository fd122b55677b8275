// The operator screens under load, as a control room meets them: a station
// of N instruments on the platform Qt was started on (Xvfb or offscreen),
// with one of these scenarios, printing its figures as "name value" lines.
//
//   gui_load memory  <instruments> <WxH> [page]
//       resident memory with the page shown and settled
//   gui_load reports <instruments> <WxH> <reports/s> <seconds> [page]
//       telemetry reports as the processing side delivers them: per report
//       one instrument (round robin, so every row changes in turn) gets new
//       readings and its refresh notification is sent from a thread of its
//       own. Window-thread CPU (from /proc, per thread) per second and per
//       report, notification latency, and whether the last report is shown.
//   gui_load flood   <instruments> <WxH>
//       every instrument raises an alarm at once: per instrument a refresh and
//       an alarm notification, each from a thread of its own, as the
//       evaluation sends them. Time until the last popup is open, until a
//       click (xdotool, through the X server) reaches the window thread,
//       until a call queued behind the notifications runs; memory, and a
//       refresh with every popup open.
//
// Pages: monitor, tanklist, history, alarmset, config.
// run_gui_bench.sh runs them under Xvfb and offscreen.
#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiFixture.h"
#include "gui/Alarm.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/MonitorCard.h"
#include "gui/TankList.h"
#include "processing/WindowNotifier.h"

using namespace varnel;
using varnel::test::GuiFixture;
using Steady = std::chrono::steady_clock;

namespace {

long statusField(const char* name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// CPU time of one thread of this process as the kernel counts it
// (/proc/self/task/<tid>/schedstat: nanoseconds on a CPU).
double threadCpuMs(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble() / 1e6;
}

double msSince(Steady::time_point t0, Steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Runs the window's event loop, as the station does, until `done` holds
// (looked at every 5 ms) or `timeoutMs` have passed; false on the timeout.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer t;
    t.start();
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || t.elapsed() >= timeoutMs)
            loop.quit();
    });
    if (!met) {
        poll.start(5);
        loop.exec();
    }
    return met;
}

// Runs the window's event loop for `ms`, with nothing of the bench's own in it.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString productId(int i)
{
    return QStringLiteral("20%1").arg(100000 + i);
}

void fill(GuiFixture& f, int count, bool alarm)
{
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(productId(i), f.clock.nowSeconds() - (i % 7) * 10);
        row["device_name"] = QStringLiteral("%1区液化天然气储罐 %2").arg(QChar(0x4E1C + i % 4)).arg(i);
        row["vessel_type"] = i % 2;
        row["percent_status"] = alarm ? 2 : (i % 5 == 0 ? 2 : 0);
        row["media"] = i % 10;
        f.addInstrument(row);
    }
}

QSize parseSize(const QString& text)
{
    const QStringList parts = text.split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

const QStringList kPages = {"monitor", "tanklist", "history", "alarmset", "config"};

void showPage(Main* w, const QString& page)
{
    const int index = std::max(0, int(kPages.indexOf(page)));
    w->display(w->navigationButtons().value(index), index);
}

void printMemory(const char* prefix)
{
    std::printf("%s_rss_mb %.1f\n", prefix, statusField("VmRSS") / 1024.0);
    std::printf("%s_threads %ld\n", prefix, statusField("Threads"));
}

void printHeader(int count, const QSize& desktop, const QString& page)
{
    std::printf("platform %s\ninstruments %d\ndesktop %dx%d\npage %s\n", qPrintable(QGuiApplication::platformName()),
                count, desktop.width(), desktop.height(), qPrintable(page));
}

// Notification threads as the evaluation starts them: one per message, not
// joined by the sender; counted here so the station outlives them.
class Notifications {
public:
    ~Notifications() { waitAll(); }
    void send(quint32 message, quint32 number)
    {
        ++m_running;
        std::thread([this, message, number] {
            const auto t0 = Steady::now();
            WindowNotifier::send(MAIN_WINDOW_TITLE, message, number / 1000, number % 1000);
            const double ms = msSince(t0, Steady::now());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_latencies.push_back(ms);
            }
            --m_running;
        }).detach();
    }
    // Keeps the window handling what is still on its way.
    void waitAll()
    {
        runUntil([this] { return m_running == 0; }, 600000);
    }
    std::vector<double> latencies()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> l = m_latencies;
        std::sort(l.begin(), l.end());
        return l;
    }

private:
    std::atomic<int> m_running{0};
    std::mutex m_mutex;
    std::vector<double> m_latencies;
};

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

int memory(int count, QSize desktop, const QString& page)
{
    GuiFixture f;
    fill(f, count, false);
    Main* w = f.main(desktop);
    w->show();
    showPage(w, page);
    settle(3000);
    printHeader(count, desktop, page);
    printMemory("shown");
    std::fflush(stdout);
    // For a look at /proc/<pid>/smaps from outside.
    settle(qEnvironmentVariableIntValue("VARNEL_LOAD_HOLD_MS"));
    return 0;
}

// What the page shows of instrument i's level, or "" when it does not show it.
QString shownLevel(Main* w, const QString& page, int i)
{
    if (page == "monitor") {
        MonitorCard* card = w->monitor_ui()->card(productId(i));
        return card ? card->view().values[0] : QString();
    }
    if (page == "tanklist") {
        QTableWidget* table = w->tank_list_ui()->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 1) && table->item(row, 1)->text() == productId(i))
                return table->item(row, 2) ? table->item(row, 2)->text() : QString();
        }
    }
    return QString();
}

int reports(int count, QSize desktop, double rate, int seconds, const QString& page)
{
    GuiFixture f;
    fill(f, count, false);
    Main* w = f.main(desktop);
    w->show();
    showPage(w, page);
    settle(1500);
    const pid_t gui = gettid();
    // As a thread of the station that keeps its connection for life: the
    // window's own connections are then never the last one to close.
    sqlite3* held = nullptr;
    if (qEnvironmentVariableIntValue("VARNEL_BENCH_HOLD_DB")) {
        sqlite3_open_v2(qPrintable(f.db->path()), &held, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(held, "SELECT count(*) FROM realtime_data", nullptr, nullptr, nullptr);
    }
    const auto closeHeld = qScopeGuard([&] { sqlite3_close(held); });

    Notifications notifications;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int> last{-1};
    std::thread driver([&] {
        const auto period = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / rate));
        auto next = Steady::now();
        for (int generation = 1; !stop; ++generation) {
            const int i = (generation - 1) % std::max(1, count);
            // The evaluation's write: new readings, a new report time.
            f.db->query(
                "UPDATE realtime_data SET percent = (rowid * 7 + ?) % 100, pressure = ((rowid + ?) % 30) / 10.0, "
                "temperature = -150 + (rowid + ?) % 40, signal = (rowid + ?) % 32, "
                "update_time = update_time + 1, up_numbers = IFNULL(up_numbers, 1) + 1 WHERE product_id = ?",
                {generation, generation, generation, generation, productId(i)});
            last = i;
            notifications.send(WM_REFRESH, quint32(100000 + i));
            ++sent;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });

    const double cpu0 = threadCpuMs(gui);
    const int sent0 = sent;
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    const double used = threadCpuMs(gui) - cpu0;
    const double elapsed = wall.elapsed();
    const int reportsMeasured = sent - sent0;
    stop = true;
    // The driver never waits for the window, only its notification threads do.
    driver.join();
    notifications.waitAll();

    // Half a second later the page must show the last report (when it shows levels at all).
    settle(500);
    const int i = last;
    const QVariant level = f.db->scalar("SELECT percent FROM realtime_data WHERE product_id = ?", {productId(i)});
    const QString want = w->percent_show(level, 0);
    const QString shown = shownLevel(w, page, i);

    const std::vector<double> latencies = notifications.latencies();
    printHeader(count, desktop, page);
    std::printf("rate_per_s %.1f\n", rate);
    std::printf("reports %d\n", reportsMeasured);
    std::printf("window_cpu_percent %.2f\n", 100.0 * used / elapsed);
    std::printf("window_cpu_ms_per_report %.3f\n", reportsMeasured > 0 ? used / reportsMeasured : -1.0);
    std::printf("notification_ms_p50 %.2f\n", percentile(latencies, 0.5));
    std::printf("notification_ms_p99 %.2f\n", percentile(latencies, 0.99));
    std::printf("notification_ms_max %.2f\n", latencies.empty() ? -1.0 : latencies.back());
    if (page == "monitor" || page == "tanklist")
        std::printf("last_report_shown %s\n",
                    shown == want ? "yes" : qPrintable("no (" + shown + " instead of " + want + ")"));
    return 0;
}

// The head of an xcb event. A mouse press comes as a core ButtonPress (4)
// or, where Qt reads the pointer through XInput 2, as a generic event (35)
// of type XI_ButtonPress (4).
struct XcbEventHead {
    std::uint8_t responseType;
    std::uint8_t extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t eventType; // generic events only
};
constexpr std::uint8_t kXcbButtonPress = 4;
constexpr std::uint8_t kXcbGenericEvent = 35;
constexpr std::uint16_t kXiButtonPress = 4;

// Notes when the window thread handles the first mouse press from the X server.
class ClickWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type == "xcb_generic_event_t" && !m_pressed) {
            const auto* event = static_cast<const XcbEventHead*>(message);
            const std::uint8_t type = event->responseType & 0x7f;
            if (type == kXcbButtonPress || (type == kXcbGenericEvent && event->eventType == kXiButtonPress)) {
                m_at = Steady::now();
                m_pressed = true;
            }
        }
        return false;
    }
    bool pressed() const { return m_pressed; }
    Steady::time_point at() const { return m_at; }

private:
    std::atomic<bool> m_pressed{false};
    Steady::time_point m_at;
};

int flood(int count, QSize desktop)
{
    GuiFixture f;
    fill(f, count, true);
    Main* w = f.main(desktop);
    w->show();
    settle(1500);
    printHeader(count, desktop, "monitor");
    printMemory("before_popups");
    const bool onX = QGuiApplication::platformName() == "xcb";
    const bool canClick = onX && std::system("command -v xdotool >/dev/null 2>&1") == 0;
    ClickWatch clicks;
    if (canClick)
        qApp->installNativeEventFilter(&clicks);
    const pid_t gui = gettid();
    const double cpu0 = threadCpuMs(gui);

    // As each report of the flood is evaluated: a refresh and an alarm, each
    // from a thread of its own.
    Notifications notifications;
    const auto t0 = Steady::now();
    std::atomic<bool> allSent{false};
    Steady::time_point lastSent;
    std::atomic<bool> probeRan{false};
    Steady::time_point probeAt, clickSentAt;
    std::thread sender([&] {
        for (int i = 0; i < count; ++i) {
            notifications.send(WM_REFRESH, quint32(100000 + i));
            notifications.send(WM_REFRESH_ALARM, quint32(100000 + i));
        }
        lastSent = Steady::now();
        allSent = true;
        // A call queued behind every notification, and a click through the
        // X server (on the head bar; a modal popup may refuse it, the window
        // thread still has to get to it).
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                probeAt = Steady::now();
                probeRan = true;
            },
            Qt::QueuedConnection);
        if (canClick) {
            clickSentAt = Steady::now();
            const QString command = QStringLiteral("xdotool mousemove %1 %2 click 1").arg(desktop.width() / 2).arg(20);
            if (std::system(qPrintable(command)) != 0)
                std::fprintf(stderr, "xdotool failed\n");
        }
    });

    int shown = 0;
    Steady::time_point allOpen;
    runUntil(
        [&] {
            shown = w->openPopups().size();
            allOpen = Steady::now();
            return shown >= count && allSent;
        },
        600000);
    // Until the queued call and the click have been answered.
    runUntil([&] { return probeRan && (!canClick || clicks.pressed()); }, 600000);
    sender.join();
    const double cpu = threadCpuMs(gui) - cpu0;

    int onScreen = 0;
    for (Alarm* a : w->openPopups())
        onScreen += a->isVisible() ? 1 : 0;
    std::printf("popups_open %d\n", shown);
    std::printf("popups_on_screen %d\n", onScreen);
    std::printf("notifications_sent_ms %.1f\n", msSince(t0, lastSent));
    std::printf("last_popup_open_ms %.1f\n", msSince(t0, allOpen));
    std::printf("last_popup_after_last_notification_ms %.1f\n", msSince(lastSent, allOpen));
    std::printf("queued_call_after_last_notification_ms %.1f\n", msSince(lastSent, probeAt));
    if (canClick) {
        std::printf("click_after_last_notification_ms %.1f\n", msSince(lastSent, clicks.at()));
        std::printf("click_after_click_sent_ms %.1f\n", msSince(clickSentAt, clicks.at()));
    } else {
        std::printf("click_after_last_notification_ms n/a (%s)\n", onX ? "no xdotool" : "no X display");
    }
    std::printf("window_cpu_s %.2f\n", cpu / 1000.0);
    settle(2000);
    notifications.waitAll();
    printMemory("all_popups_open");

    // The window still refreshes with every popup open.
    Notifications refresh;
    refresh.send(WM_REFRESH, 1234);
    refresh.waitAll();
    std::printf("refresh_with_popups_ms %.1f\n", refresh.latencies().empty() ? -1.0 : refresh.latencies().front());

    for (Alarm* a : w->openPopups())
        a->closeButton()->click();
    settle(200);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the station starts: the screens draw with the raster engine only.
    Main::preparePlatform();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: %s memory <instruments> <WxH> [page]\n"
                     "       %s reports <instruments> <WxH> <reports/s> <seconds> [page]\n"
                     "       %s flood <instruments> <WxH>\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const QString mode = args[1];
    const int count = args[2].toInt();
    const QSize desktop = parseSize(args[3]);
    int rc = 2;
    if (mode == "memory")
        rc = memory(count, desktop, args.value(4, "monitor"));
    else if (mode == "reports")
        rc = reports(count, desktop, args.value(4, "2").toDouble(), args.value(5, "10").toInt(),
                     args.value(6, "tanklist"));
    else if (mode == "flood")
        rc = flood(count, desktop);
    std::fflush(stdout);
    return rc;
}
