// Monitor::update_data and TankList::update_table with 200 instruments:
// the first build of every card/row, and a refresh where every value changed.
// The monitor builds the cards of the first screen at once and the others
// later, so its first build is also timed up to the first picture on screen
// (style polish, layout and paint), and with every card built and shown.
#include <QApplication>
#include <QTableWidget>
#include <benchmark/benchmark.h>

#include "GuiFixture.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/TankList.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

constexpr int kInstruments = 200;

struct Station {
    GuiFixture fixture;
    Main* main = nullptr;
    int generation = 0;

    Station()
    {
        for (int i = 0; i < kInstruments; ++i) {
            QVariantMap row = GuiFixture::normalInstrument(QStringLiteral("20%1").arg(100000 + i),
                                                           fixture.clock.nowSeconds() - (i % 7) * 60);
            row["vessel_type"] = i % 2;
            row["percent_status"] = i % 5 == 0 ? 2 : 0;
            row["media"] = i % 10;
            fixture.addInstrument(row);
        }
        main = fixture.main(QSize(1920, 1080));
        main->show();
        QApplication::processEvents();
        // Refreshes are timed on a page whose cards are all built, as they
        // are shortly after start-up.
        buildAllCards(*main->monitor_ui());
    }

    static void buildAllCards(const Monitor& page)
    {
        for (const QString& id : page.cardIds())
            page.card(id);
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

Station& station()
{
    static Station* s = new Station;
    return *s;
}

void BM_MonitorFirstBuild(benchmark::State& state)
{
    Station& s = station();
    for (auto _ : state) {
        state.PauseTiming();
        auto* container = new QWidget(s.main);
        auto* page = new Monitor(s.main, s.fixture.log.get(), container);
        state.ResumeTiming();
        page->initUI();
        state.PauseTiming();
        delete page;
        delete container;
        state.ResumeTiming();
    }
}

// A fresh page in a container of the window's size, shown and painted:
// either as it comes up (the cards on screen built) or with every card built.
void timeFreshPageShown(benchmark::State& state, bool everyCard)
{
    Station& s = station();
    for (auto _ : state) {
        state.PauseTiming();
        auto* container = new QWidget(s.main);
        container->setGeometry(0, 100, s.main->width(), s.main->height() - 100);
        auto* page = new Monitor(s.main, s.fixture.log.get(), container);
        QApplication::processEvents();
        state.ResumeTiming();
        page->initUI();
        if (everyCard)
            Station::buildAllCards(*page);
        container->show();
        // Polish, layout and the paint of what is on screen.
        container->repaint();
        state.PauseTiming();
        delete page;
        delete container;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_MonitorFirstShow(benchmark::State& state)
{
    timeFreshPageShown(state, false);
}

void BM_MonitorEveryCardShown(benchmark::State& state)
{
    timeFreshPageShown(state, true);
}

void BM_MonitorRefreshAllChanged(benchmark::State& state)
{
    Station& s = station();
    for (auto _ : state) {
        state.PauseTiming();
        s.changeEverything();
        state.ResumeTiming();
        s.main->monitor_ui()->update_data();
    }
}

void BM_TankListFirstFill(benchmark::State& state)
{
    Station& s = station();
    for (auto _ : state) {
        state.PauseTiming();
        s.main->tank_list_ui()->table()->setRowCount(0);
        state.ResumeTiming();
        s.main->tank_list_ui()->update_table();
    }
}

void BM_TankListRefreshAllChanged(benchmark::State& state)
{
    Station& s = station();
    for (auto _ : state) {
        state.PauseTiming();
        s.changeEverything();
        state.ResumeTiming();
        s.main->tank_list_ui()->update_table();
    }
}

} // namespace

BENCHMARK(BM_MonitorFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorFirstShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorEveryCardShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorRefreshAllChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TankListFirstFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TankListRefreshAllChanged)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
