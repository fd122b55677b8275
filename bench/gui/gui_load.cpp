// The operator screens under load, as a control room meets them: a station
// of N instruments on the platform Qt was started on (Xvfb or offscreen),
// with one of these scenarios, printing its figures as "name value" lines.
//
//   gui_load memory  <instruments> <WxH> [monitor|tanklist]
//       resident memory with the page shown and settled
//   gui_load cpu     <instruments> <WxH> <seconds> [monitor|tanklist]
//       GUI thread CPU at 2 reports a second: a driver thread writes one
//       instrument's new readings and sends the refresh notification, twice a
//       second, as the processing thread does
//   gui_load popups  <instruments> <WxH>
//       every instrument raises an alarm at once, each from a notification
//       thread of its own; memory and threads with every popup open, and
//       whether the window keeps refreshing
//
// run_gui_bench.sh runs them under Xvfb and offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "GuiFixture.h"
#include "gui/Alarm.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/TankList.h"
#include "processing/WindowNotifier.h"

using namespace varnel;
using varnel::test::GuiFixture;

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

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void fill(GuiFixture& f, int count, bool alarm)
{
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(QStringLiteral("20%1").arg(100000 + i),
                                                       f.clock.nowSeconds() - (i % 7) * 10);
        row["device_name"] = QStringLiteral("%1区液化天然气储罐 %2").arg(QChar(0x4E1C + i % 4)).arg(i);
        row["vessel_type"] = i % 2;
        row["percent_status"] = alarm ? 2 : (i % 5 == 0 ? 2 : 0);
        row["media"] = i % 10;
        f.addInstrument(row);
    }
}

QSize parseSize(const char* text)
{
    const QStringList parts = QString::fromLatin1(text).split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

void showPage(Main* w, const QString& page)
{
    const int index = page == "tanklist" ? 1 : 0;
    w->display(w->navigationButtons().value(index), index);
}

void printMemory(const char* prefix)
{
    std::printf("%s_rss_mb %.1f\n", prefix, statusField("VmRSS") / 1024.0);
    std::printf("%s_threads %ld\n", prefix, statusField("Threads"));
}

int memory(int count, QSize desktop, const QString& page)
{
    GuiFixture f;
    fill(f, count, false);
    Main* w = f.main(desktop);
    w->show();
    showPage(w, page);
    settle(3000);
    std::printf("platform %s\ninstruments %d\npage %s\n", qPrintable(QGuiApplication::platformName()), count,
                qPrintable(page));
    printMemory("shown");
    std::fflush(stdout);
    // For a look at /proc/<pid>/smaps from outside.
    settle(qEnvironmentVariableIntValue("VARNEL_LOAD_HOLD_MS"));
    return 0;
}

int cpu(int count, QSize desktop, int seconds, const QString& page)
{
    GuiFixture f;
    fill(f, count, false);
    Main* w = f.main(desktop);
    w->show();
    showPage(w, page);
    settle(1500);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<bool> finished{false};
    std::vector<double> latencies;  // ms from send to handled
    std::thread driver([&] {
        int generation = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(500);
            ++generation;
            // One report: one instrument, round robin, has new readings.
            f.db->query("UPDATE realtime_data SET percent = (rowid * 7 + ?) % 100, pressure = ((rowid + ?) % 30) / 10.0, "
                        "update_time = update_time + 1 WHERE rowid = ?",
                        {generation, generation, 1 + generation % std::max(1, count)});
            QElapsedTimer t;
            t.start();
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 1, 234);
            latencies.push_back(t.nsecsElapsed() / 1e6);
            ++sent;
            std::this_thread::sleep_until(next);
        }
        finished = true;
    });
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
    }
    const double used = threadCpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    stop = true;
    // The driver may be waiting on a delivery: keep handling it.
    while (!finished)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    driver.join();
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies)
        sum += l;
    std::printf("platform %s\ninstruments %d\npage %s\n", qPrintable(QGuiApplication::platformName()), count,
                qPrintable(page));
    std::printf("refreshes %d\n", int(latencies.size()));
    std::printf("gui_cpu_percent %.1f\n", 100.0 * used / elapsed);
    if (!latencies.empty()) {
        std::printf("refresh_latency_ms_median %.1f\n", latencies[latencies.size() / 2]);
        std::printf("refresh_latency_ms_max %.1f\n", latencies.back());
        std::printf("refresh_latency_ms_mean %.1f\n", sum / latencies.size());
    }
    return 0;
}

int popups(int count, QSize desktop)
{
    GuiFixture f;
    fill(f, count, true);
    Main* w = f.main(desktop);
    w->show();
    settle(1500);
    printMemory("before_popups");

    // One notification thread per alarm, as the evaluation starts them.
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const quint32 number = 100000 + i;
        senders.emplace_back([&returned, number] {
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, number / 1000, number % 1000);
            ++returned;
        });
        if (i % 50 == 49)
            QApplication::processEvents();
    }
    int shown = 0;
    while (t.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        shown = w->openPopups().size();
        if (shown >= count)
            break;
    }
    std::printf("platform %s\ninstruments %d\n", qPrintable(QGuiApplication::platformName()), count);
    int onScreen = 0;
    for (Alarm* a : w->openPopups())
        onScreen += a->isVisible() ? 1 : 0;
    std::printf("popups_open %d\n", shown);
    std::printf("popups_on_screen %d\n", onScreen);
    std::printf("seconds_to_open_all %.1f\n", t.elapsed() / 1000.0);
    settle(2000);
    std::printf("senders_returned %d\n", returned.load());
    printMemory("all_popups_open");

    // The window still refreshes with every popup open.
    std::atomic<bool> done{false};
    double ms = -1;
    std::thread refresher([&] {
        QElapsedTimer r;
        r.start();
        WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 1, 234);
        ms = r.nsecsElapsed() / 1e6;
        done = true;
    });
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("refresh_with_popups_ms %.1f\n", done ? ms : -1.0);

    // Let every sender go (answering the popups), then leave.
    for (Alarm* a : w->openPopups())
        a->closeButton()->click();
    while (returned < count || !done) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    refresher.join();
    for (std::thread& s : senders)
        s.join();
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
        std::fprintf(stderr, "usage: %s memory|cpu|popups <instruments> <WxH> ...\n", argv[0]);
        return 2;
    }
    const QString mode = args[1];
    const int count = args[2].toInt();
    const QSize desktop = parseSize(argv[3]);
    int rc = 2;
    if (mode == "memory")
        rc = memory(count, desktop, args.value(4, "monitor"));
    else if (mode == "cpu")
        rc = cpu(count, desktop, args.value(4, "10").toInt(), args.value(5, "tanklist"));
    else if (mode == "popups")
        rc = popups(count, desktop);
    std::fflush(stdout);
    return rc;
}
