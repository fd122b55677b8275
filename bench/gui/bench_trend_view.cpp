// The trend view of the device history window on the span of the history
// database (by default a year: 52,560 10-minute reports of the trend
// instrument among 10,000,000 rows of 200 others): from the click on "曲线" to
// the three charts painted, and the repaint after a wheel zoom and after a
// pan. Also the parts of the click: the query alone, and the query with the
// series built. Run it on a real display (Xvfb) for honest paint times:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb build/bench/gui/bench_trend_view
//       [--instruments N] [--rows N] [--span-days N] [--dir PATH]
//
// The database is the one storage_bench uses for the same options
// (bench/storage/HistoryDatabase.h), generated first when missing.
#include <QApplication>
#include <QDateTimeEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdio>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include "GuiFixture.h"
#include "HistoryDatabase.h"
#include "common/AppPaths.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/TrendView.h"
#include "storage/SQLConn.h"
#include "storage/StorageClock.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const QString& kTrendPid = bench::kTrendPid;
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Counts the paints of the three canvases, to wait for a whole picture.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(TrendView* view) : m_view(view)
    {
        for (int q = 0; q < trend::kQuantities; ++q)
            view->chart(q)->canvas()->installEventFilter(this);
    }
    void reset() { m_painted = {false, false, false}; }
    bool all() const { return m_painted[0] && m_painted[1] && m_painted[2]; }
    // Runs the event loop until every canvas has painted (or a bound is hit).
    bool waitAll()
    {
        for (int i = 0; i < 1000 && !all(); ++i)
            QApplication::processEvents();
        return all();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (int q = 0; q < trend::kQuantities; ++q)
                if (watched == m_view->chart(q)->canvas())
                    m_painted[q] = true;
        return false;
    }

private:
    TrendView* m_view;
    std::array<bool, 3> m_painted{};
};

struct Setup {
    GuiFixture fixture;
    Main* main = nullptr;
    QString start;
    QString end;
};
Setup* g = nullptr;

void BM_QueryAllRows(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        const auto r = SQLConn::device_history_list(PageSelector::allRows(), kTrendPid, g->start, g->end);
        rows = r ? r->value(QStringLiteral("device_list")).toList().size() : -1;
    }
    state.counters["rows"] = rows;
}

void BM_QueryAndSeries(benchmark::State& state)
{
    int points = 0;
    for (auto _ : state) {
        const auto h = trend::TrendHistory::load(kTrendPid, g->start, g->end);
        points = h ? h->size() : -1;
    }
    state.counters["points"] = points;
}

void BM_ClickToPaintedCharts(benchmark::State& state)
{
    History window(g->main->context(), kTrendPid, g->main);
    window.start_date()->setDateTime(QDateTime::fromString(g->start, kFormat));
    window.end_date()->setDateTime(QDateTime::fromString(g->end, kFormat));
    window.show();
    QApplication::processEvents();
    window.trendButton()->click(); // builds the view once
    PaintCounter painted(window.trendView());
    painted.waitAll();
    int points = 0, drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.trendButton()->click(); // back to the table
        QApplication::processEvents();
        painted.reset();
        state.ResumeTiming();
        window.trendButton()->click();
        if (!painted.waitAll())
            state.SkipWithError("the charts were not painted");
        points = window.trendView()->history().size();
        drawn = static_cast<int>(window.trendView()->curve(trend::Pressure)->dataSize());
    }
    state.counters["points"] = points;
    state.counters["drawn"] = drawn;
    window.accept();
}

TrendView* g_view = nullptr;
PaintCounter* g_painted = nullptr;

void BM_ZoomRepaint(benchmark::State& state)
{
    g_view->resetRange();
    g_painted->waitAll();
    const double center = (g_view->visibleFrom() + g_view->visibleTo()) / 2;
    int n = 0;
    for (auto _ : state) {
        g_painted->reset();
        // In and out by one wheel notch, alternately: the span stays about a year.
        g_view->zoom(n++ % 2 ? 1 / 0.8 : 0.8, center);
        if (!g_painted->waitAll())
            state.SkipWithError("the charts were not painted");
    }
}

void BM_PanRepaint(benchmark::State& state)
{
    // A month in view, dragged by a tenth of it back and forth.
    const double center = (g_view->visibleFrom() + g_view->visibleTo()) / 2;
    g_view->setVisibleRange(center - 15 * 86400e3, center + 15 * 86400e3);
    g_painted->waitAll();
    int n = 0;
    for (auto _ : state) {
        g_painted->reset();
        g_view->pan(n++ % 2 ? 3 * 86400e3 : -3 * 86400e3);
        if (!g_painted->waitAll())
            state.SkipWithError("the charts were not painted");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bench::HistoryShape shape = bench::historyShape(argc, argv, QStringLiteral(VARNEL_BENCH_CACHE));
    const qint64 end = bench::ensureDatabase(shape);
    const QString dir = shape.folder;

    Setup setup;
    g = &setup;
    // The window, its log and the queries all see the time the cached year ends.
    setup.fixture.clock.setSeconds(end);
    setup.main = setup.fixture.main(QSize(1920, 1080));
    storage::setClock(&setup.fixture.clock);
    // The window keeps its own program directory for images and styles; the
    // queries read the big database.
    AppPaths::setProgramDir(dir);
    setup.start = QDateTime::fromSecsSinceEpoch(end - shape.spanSeconds()).toString(kFormat);
    setup.end = QDateTime::fromSecsSinceEpoch(end).toString(kFormat);
    std::printf("platform %s, range %s .. %s\n", qPrintable(QGuiApplication::platformName()), qPrintable(setup.start),
                qPrintable(setup.end));

    // The zoom and pan benchmarks work on one view of the year at the window's size.
    History window(setup.main->context(), kTrendPid, setup.main);
    window.start_date()->setDateTime(QDateTime::fromString(setup.start, kFormat));
    window.end_date()->setDateTime(QDateTime::fromString(setup.end, kFormat));
    window.show();
    window.trendButton()->click();
    PaintCounter painted(window.trendView());
    painted.waitAll();
    g_view = window.trendView();
    g_painted = &painted;
    std::printf("canvas %dx%d, %d points, pressure drawn with %d\n", g_view->chart(0)->canvas()->width(),
                g_view->chart(0)->canvas()->height(), g_view->history().size(),
                static_cast<int>(g_view->curve(trend::Pressure)->dataSize()));
    std::fflush(stdout);

    for (auto* b : {benchmark::RegisterBenchmark("trend/query_all_rows", BM_QueryAllRows),
                    benchmark::RegisterBenchmark("trend/query_and_series", BM_QueryAndSeries),
                    benchmark::RegisterBenchmark("trend/click_to_painted_charts", BM_ClickToPaintedCharts),
                    benchmark::RegisterBenchmark("trend/zoom_repaint", BM_ZoomRepaint),
                    benchmark::RegisterBenchmark("trend/pan_repaint", BM_PanRepaint)})
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.accept();
    storage::setClock(nullptr);
    return 0;
}
