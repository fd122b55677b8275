// The live pages as the operator sees them: the main window shown at
// 1920x1080 (VARNEL_BENCH_DESKTOP=WxH for another size) on the platform Qt
// starts on, so under Xvfb (run_gui_bench.sh) the pages are real windows
// that lay out and paint; without a display it falls back to offscreen.
// Arguments: instruments (200, 1000).
//
// - refresh of the tank list on screen, every value changed, including the
//   paint that follows it;
// - refresh of the monitor on screen, every value changed, with its paint;
// - refresh of one instrument that changed, on the monitor and on the tank
//   list, with its paint (what one report costs the window);
// - the first build of the monitor up to its first picture;
// - the status strip's share of one report: the report changes the alarm
//   board and notes a frame, the window re-checks the instrument's popup,
//   and the strip polls (in the station it polls twice a second, not per
//   report, so this is an upper bound), with the paint that follows.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <memory>

#include "GuiFixture.h"
#include "common/AlarmBoard.h"
#include "common/StationStatus.h"
#include "gui/AlarmPopupStack.h"
#include "gui/Main.h"
#include "gui/StatusStrip.h"
#include "gui/Monitor.h"
#include "gui/TankList.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

QSize desktopSize()
{
    const QStringList parts = qEnvironmentVariable("VARNEL_BENCH_DESKTOP", "1920x1080").split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

struct Station {
    GuiFixture fixture;
    Main* main = nullptr;
    int generation = 0;

    explicit Station(int instruments)
    {
        for (int i = 0; i < instruments; ++i) {
            QVariantMap row = GuiFixture::normalInstrument(QStringLiteral("20%1").arg(100000 + i),
                                                           fixture.clock.nowSeconds() - (i % 7) * 60);
            row["device_name"] = QStringLiteral("%1区液化天然气储罐 %2").arg(QChar(0x4E1C + i % 4)).arg(i);
            row["vessel_type"] = i % 2;
            row["percent_status"] = i % 5 == 0 ? 2 : 0;
            row["media"] = i % 10;
            fixture.addInstrument(row);
        }
        main = fixture.main(desktopSize());
        main->show();
        settle();
    }

    void show(int page)
    {
        main->display(main->navigationButtons().value(page), page);
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }

    // One instrument's readings change, round robin; its product id.
    QString changeOne()
    {
        ++generation;
        const int count = fixture.db->scalar("SELECT COUNT(*) FROM realtime_data").toInt();
        const QString pid = QStringLiteral("20%1").arg(100000 + generation % std::max(1, count));
        fixture.db->query(
            "UPDATE realtime_data SET percent = (rowid * 7 + ?) % 100, pressure = ((rowid + ?) % 30) / 10.0, "
            "update_time = update_time + 1 WHERE product_id = ?",
            {generation, generation, pid});
        return pid;
    }

    // Every reading of every instrument changes.
    void changeEverything()
    {
        ++generation;
        fixture.db->query(
            "UPDATE realtime_data SET percent = (rowid * 7 + ?) % 100, pressure = ((rowid + ?) % 30) / 10.0, "
            "temperature = -150 + (rowid + ?) % 40, quality = (rowid * 13 + ?) % 5000, "
            "percent_status = CASE WHEN (rowid + ?) % 6 = 0 THEN 1 ELSE 0 END, signal = (rowid + ?) % 32, "
            "update_time = update_time + 1",
            {generation, generation, generation, generation, generation, generation});
    }
};

// One station at a time (each is the process's program directory), kept
// while the benchmarks of its size run.
std::unique_ptr<Station> g_station;

Station& station(int instruments)
{
    if (!g_station || g_station->fixture.db->scalar("SELECT COUNT(*) FROM realtime_data").toInt() != instruments) {
        g_station.reset();
        g_station = std::make_unique<Station>(instruments);
    }
    return *g_station;
}

void BM_TankListRefreshShown(benchmark::State& state)
{
    Station& s = station(int(state.range(0)));
    s.show(1);
    TankList* page = s.main->tank_list_ui();
    for (auto _ : state) {
        state.PauseTiming();
        s.changeEverything();
        state.ResumeTiming();
        page->update_table();
        // What the refill costs on screen: layout and the paint it asks for.
        s.main->repaint();
    }
    state.counters["rows"] = page->table()->rowCount();
}

void BM_MonitorRefreshShown(benchmark::State& state)
{
    Station& s = station(int(state.range(0)));
    s.show(0);
    Monitor* page = s.main->monitor_ui();
    for (auto _ : state) {
        state.PauseTiming();
        s.changeEverything();
        state.ResumeTiming();
        page->update_data();
        s.main->repaint();
    }
    state.counters["cards"] = page->cardIds().size();
}

void BM_TankListRefreshOneShown(benchmark::State& state)
{
    Station& s = station(int(state.range(0)));
    s.show(1);
    TankList* page = s.main->tank_list_ui();
    for (auto _ : state) {
        state.PauseTiming();
        const QString pid = s.changeOne();
        state.ResumeTiming();
        page->update_rows({pid});
        // The paint of what changed, as the window's next update does it.
        QCoreApplication::sendPostedEvents(s.main, QEvent::UpdateRequest);
    }
}

void BM_MonitorRefreshOneShown(benchmark::State& state)
{
    Station& s = station(int(state.range(0)));
    s.show(0);
    Monitor* page = s.main->monitor_ui();
    for (auto _ : state) {
        state.PauseTiming();
        const QString pid = s.changeOne();
        state.ResumeTiming();
        page->update_rows({pid});
        QCoreApplication::sendPostedEvents(s.main, QEvent::UpdateRequest);
    }
}

// A fresh monitor page in a container of the window's size, up to its first
// picture on screen.
void BM_MonitorFirstShow(benchmark::State& state)
{
    Station& s = station(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* container = new QWidget(s.main);
        container->setGeometry(0, 100, s.main->width(), s.main->height() - 100);
        auto* page = new Monitor(s.main->context(), container);
        QApplication::processEvents();
        state.ResumeTiming();
        page->initUI();
        container->show();
        container->repaint();
        state.PauseTiming();
        delete page;
        delete container;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_StatusStripPerReport(benchmark::State& state)
{
    const int instruments = int(state.range(0));
    Station& s = station(instruments);
    s.show(0);
    // A fifth of the instruments in alarm, half of them acknowledged.
    AlarmBoard& board = AlarmBoard::instance();
    QList<AlarmBoard::Entry> alarms;
    for (int i = 0; i < instruments; i += 5) {
        AlarmBoard::Entry e;
        e.productId = QStringLiteral("20%1").arg(100000 + i);
        e.status[AlarmBoard::Level] = 2;
        e.confirm[AlarmBoard::Level] = i % 10 == 0 ? 1 : 2;
        alarms.append(e);
    }
    board.load(alarms);
    StationStatus::instance().setSerial({true, true, QStringLiteral("/dev/ttyUSB0"), {}});
    StatusStrip* strip = s.main->statusStrip();
    int k = 0;
    for (auto _ : state) {
        // The report: an instrument in alarm changes its acknowledgement, so
        // the count in the strip changes every time.
        AlarmBoard::Entry e = alarms[k % alarms.size()];
        e.confirm[AlarmBoard::Level] = (k / alarms.size()) % 2 ? 1 : 2;
        board.report(e, 1000 + k);
        StationStatus::instance().noteFrame(QDateTime::currentMSecsSinceEpoch());
        ++k;
        s.main->popupStack()->recheck(e.productId);
        strip->poll();
        strip->repaint();
    }
    state.counters["alarms"] = board.counts().alarms;
    board.reset();
    StationStatus::instance().reset();
}

} // namespace

int main(int argc, char** argv)
{
    // A real display when there is one; the screens draw with the raster engine only.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Main::preparePlatform();
    QApplication app(argc, argv);
    std::printf("platform %s, desktop %dx%d\n", qPrintable(QGuiApplication::platformName()), desktopSize().width(),
                desktopSize().height());
    // Grouped by size, so each station is built once.
    for (int instruments : {200, 1000}) {
        benchmark::RegisterBenchmark("BM_TankListRefreshShown", BM_TankListRefreshShown)
            ->Arg(instruments)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MonitorRefreshShown", BM_MonitorRefreshShown)
            ->Arg(instruments)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TankListRefreshOneShown", BM_TankListRefreshOneShown)
            ->Arg(instruments)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MonitorRefreshOneShown", BM_MonitorRefreshOneShown)
            ->Arg(instruments)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MonitorFirstShow", BM_MonitorFirstShow)
            ->Arg(instruments)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_StatusStripPerReport", BM_StatusStripPerReport)
            ->Arg(instruments)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_station.reset();
    return 0;
}
