// The trend view of the device history window on a year of 10-minute reports
// of one instrument (52,560 rows) in a 10,000,000-row history: from the click
// on "曲线" to the three charts painted, and the repaint after a wheel zoom
// and after a pan. Also the parts of the click: the query alone, and the
// query with the series built. Run it on a real display (Xvfb) for honest
// paint times:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb build/bench/gui/bench_trend_view
//
// The database is generated once into the build tree (bench-cache/trend);
// VARNEL_BENCH_ROWS sets the history's total size for a quick run.
#include <QApplication>
#include <QDateTimeEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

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

constexpr int kTrendRows = 52560;  // a year of 10-minute reports
const QString kTrendPid = QStringLiteral("201999000");
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

qint64 totalRows()
{
    const char* env = std::getenv("VARNEL_BENCH_ROWS");
    return env ? std::atoll(env) : 10000000LL;
}

// The trend instrument: a level drawn down and refilled, pressure with
// spikes, a few sensor faults and readings missing, and its thresholds. Its
// reports are added in time order among the generated ones.
class TrendInstrument {
public:
    explicit TrendInstrument(qint64 end) : m_end(end) {}
    ~TrendInstrument() { sqlite3_finalize(m_st); }

    void addUpTo(sqlite3* db, qint64 upTo)
    {
        if (!m_st)
            prepare(db);
        for (; m_next < kTrendRows && time(m_next) <= upTo; ++m_next)
            add(db, m_next);
    }

private:
    qint64 time(int i) const { return m_end - 600LL * (kTrendRows - 1 - i); }

    void prepare(sqlite3* db)
    {
        bench::exec(db, QStringLiteral("INSERT INTO realtime_data (product_id, device_name, signal, percent, "
                                       "percent_status, pressure, pressure_status, temperature, temperature_status, "
                                       "liquid_alarm, pressure_alarm, temperature_alarm, update_time) VALUES "
                                       "('%1', '趋势罐', 150, 50.0, 0, 0.8, 0, -150.0, 0, '20,90', '0.30,1.60', "
                                       "'-196,-120', %2)")
                            .arg(kTrendPid)
                            .arg(m_end)
                            .toUtf8());
        bench::check(sqlite3_prepare_v2(db,
                                        "INSERT INTO his_data (product_id, percent, percent_status, quality, "
                                        "quality_status, pressure, pressure_status, temperature, "
                                        "temperature_status, liquid_height, signal, time, create_time) "
                                        "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 100, ?, ?)",
                                        -1, &m_st, nullptr),
                     db, "prepare trend rows");
    }

    void add(sqlite3* db, int i)
    {
        const bool levelFault = i % 5000 < 12;
        const double level = 88 - 72.0 * (i % 1440) / 1440 + m_noise(m_rng);
        const bool pressureMissing = i % 7000 < 6;
        const double pressure = (i % 9973 == 0 ? 1.8 : 0.9 + 0.3 * std::sin(i / 23.0)) + m_noise(m_rng) / 50;
        const double temperature = -155 + 5 * std::sin(i / 72.0) + m_noise(m_rng);
        sqlite3_bind_text(m_st, 1, m_pid.constData(), m_pid.size(), SQLITE_STATIC);
        sqlite3_bind_double(m_st, 2, levelFault ? -32768 : level);
        sqlite3_bind_int(m_st, 3, levelFault ? 116 : (level <= 20 ? 1 : (level >= 90 ? 2 : 0)));
        sqlite3_bind_double(m_st, 4, levelFault ? -32768 : level * 225);
        sqlite3_bind_double(m_st, 5, pressureMissing ? -32768 : pressure);
        sqlite3_bind_int(m_st, 6, pressureMissing ? 120 : (pressure >= 1.6 ? 2 : 0));
        sqlite3_bind_double(m_st, 7, temperature);
        sqlite3_bind_int(m_st, 8, temperature >= -120 ? 2 : 0);
        sqlite3_bind_int(m_st, 9, levelFault ? -32768 : static_cast<int>(level * 3));
        sqlite3_bind_int64(m_st, 10, time(i));
        sqlite3_bind_int64(m_st, 11, time(i));
        bench::check(sqlite3_step(m_st), db, "insert trend row");
        sqlite3_reset(m_st);
    }

    qint64 m_end;
    int m_next = 0;
    sqlite3_stmt* m_st = nullptr;
    QByteArray m_pid = kTrendPid.toUtf8();
    std::mt19937 m_rng{7};
    std::uniform_real_distribution<double> m_noise{-0.5, 0.5};
};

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
    window.trendButton()->click();  // builds the view once
    PaintCounter painted(window.trendView());
    painted.waitAll();
    int points = 0, drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.trendButton()->click();  // back to the table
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
    const qint64 total = totalRows();
    const qint64 generated = total - kTrendRows;
    const QString dir = QStringLiteral(VARNEL_BENCH_CACHE "/%1").arg(total);
    const qint64 end =
        bench::ensureDatabase(dir + QStringLiteral("/bin/data.db"), generated, [](qint64 end) -> bench::Interleave {
            auto trend = std::make_shared<TrendInstrument>(end);
            return [trend](sqlite3* db, qint64 upTo) { trend->addUpTo(db, upTo); };
        });

    Setup setup;
    g = &setup;
    // The window, its log and the queries all see the time the cached year ends.
    setup.fixture.clock.setSeconds(end);
    setup.main = setup.fixture.main(QSize(1920, 1080));
    storage::setClock(&setup.fixture.clock);
    // The window keeps its own program directory for images and styles; the
    // queries read the big database.
    AppPaths::setProgramDir(dir);
    setup.start = QDateTime::fromSecsSinceEpoch(end - 365LL * 86400).toString(kFormat);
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
