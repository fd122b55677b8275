// The alarm history page and the device history window on a year of history
// (by default 10 million his_data rows, 200 instruments, about 2 % alarm rows:
// the database bench/storage generates and caches; it is generated here first
// when missing). Each case is timed as the operator meets it, on the shown
// window: query, table fill and the paint of the window.
//
// Run on a real display for figures that count:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gui/bench_gui_history
//       [--instruments N] [--rows N] [--span-days N] [--dir PATH]
// (the options of bench/storage/HistoryDatabase.h; the same ones find the
// same database as storage_bench).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "GuiFixture.h"
#include "HistoryDatabase.h"
#include "common/AppPaths.h"
#include "gui/AlarmHistory.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/Page_Obj.h"
#include "storage/StorageClock.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const QString kSearch = QStringLiteral("储罐12"); // ten instruments (储罐120 .. 储罐129) of a fleet of 130 or more
const QString kHistoryPid = QStringLiteral("201000042");

bench::HistoryShape g_spec;

struct Station {
    GuiFixture fixture;
    Main* main = nullptr;
    AlarmHistory* page = nullptr;

    explicit Station(qint64 end)
    {
        fixture.clock.setSeconds(end);
        storage::setClock(&fixture.clock);
        main = fixture.main(QSize(1920, 1080));
        // The window's files stay the fixture's; the queries read the big database.
        AppPaths::setProgramDir(g_spec.folder);
        main->setGeometry(0, 0, 1920, 1080);
        main->show();
        if (!QTest::qWaitForWindowExposed(main))
            std::fprintf(stderr, "window not exposed\n");
        page = main->alarm_history_ui();
        enter();
    }

    void enter()
    {
        main->display(main->navigationButtons().at(2), 2);
        main->repaint();
    }
};

Station* g_station = nullptr;

void BM_AlarmHistoryEnter(benchmark::State& state)
{
    for (auto _ : state)
        g_station->enter();
    state.counters["total_pages"] = g_station->page->pager()->showTotalPage();
}

void BM_AlarmHistorySearchPage1(benchmark::State& state)
{
    g_station->page->cancel_sub_btn();
    for (auto _ : state) {
        g_station->page->search_sub_btn();
        g_station->main->repaint();
    }
}

void BM_AlarmHistoryNameSearchPage1(benchmark::State& state)
{
    g_station->page->search_input()->setText(kSearch);
    for (auto _ : state) {
        g_station->page->search_sub_btn();
        g_station->main->repaint();
    }
    state.counters["total_pages"] = g_station->page->pager()->showTotalPage();
    g_station->page->search_input()->clear();
    g_station->page->search_sub_btn();
}

// "下一页>" and "<上一页" in turn: the reload of a page move with the stored search.
void BM_AlarmHistoryPageMove(benchmark::State& state)
{
    g_station->page->cancel_sub_btn();
    bool forward = true;
    for (auto _ : state) {
        g_station->page->pager()->control(forward ? QStringLiteral("下一页>") : QStringLiteral("<上一页"))->click();
        g_station->main->repaint();
        forward = !forward;
    }
}

// The device history window of one instrument, built, shown and painted.
void BM_HistoryWindowOpen(benchmark::State& state)
{
    for (auto _ : state) {
        History window(g_station->main->context(), kHistoryPid, g_station->main);
        window.show();
        window.repaint();
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_spec = bench::historyShape(argc, argv, QStringLiteral(VARNEL_STORAGE_BENCH_CACHE));
    const qint64 end = bench::ensureDatabase(g_spec);
    std::printf("platform %s, %d instruments, %lld history rows\n", qPrintable(QGuiApplication::platformName()),
                g_spec.instruments, static_cast<long long>(g_spec.rows));
    Station station(end);
    g_station = &station;
    for (auto* b : {benchmark::RegisterBenchmark("alarm_history/enter_page1", BM_AlarmHistoryEnter),
                    benchmark::RegisterBenchmark("alarm_history/search_page1", BM_AlarmHistorySearchPage1),
                    benchmark::RegisterBenchmark("alarm_history/name_search_page1", BM_AlarmHistoryNameSearchPage1),
                    benchmark::RegisterBenchmark("alarm_history/page_move", BM_AlarmHistoryPageMove),
                    benchmark::RegisterBenchmark("history_window/open_page1", BM_HistoryWindowOpen)})
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    storage::setClock(nullptr);
    return 0;
}
