// The inventory page on a large history, as the operator sees it: the
// window shown (run it under Xvfb), 30 days of every instrument after "查询",
// from the click to the painted window.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gui/bench_inventory_page PROGRAM_DIR
// PROGRAM_DIR holds bin/data.db (bench/inventory/inventory_bench.sh makes one
// of 100 million rows and sums it first); VARNEL_BENCH_DESKTOP=1366x768 for
// the smaller screen.
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <benchmark/benchmark.h>
#include <cstdio>

#include "GuiFixture.h"
#include "common/AppPaths.h"
#include "gui/InventoryPage.h"
#include "gui/Main.h"
#include "storage/SqliteConnection.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

QString g_dir;
Main* g_main = nullptr;

QSize desktopSize()
{
    const QStringList parts = qEnvironmentVariable("VARNEL_BENCH_DESKTOP", "1920x1080").split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

void BM_InventoryQuery30Days(benchmark::State& state)
{
    InventoryPage* page = g_main->inventory_ui();
    const QDate last = page->end_date()->date();
    page->start_date()->setDate(last.addDays(-29));
    for (auto _ : state) {
        page->queryButton()->click();
        g_main->repaint();
    }
    state.counters["tanks"] = page->table()->rowCount();
}

void BM_InventoryRowDays(benchmark::State& state)
{
    InventoryPage* page = g_main->inventory_ui();
    int row = 0;
    for (auto _ : state) {
        page->showDays(row++ % page->table()->rowCount());
        g_main->repaint();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR [benchmark options]\n", argv[0]);
        return 2;
    }
    g_dir = QString::fromLocal8Bit(argv[1]);
    GuiFixture fixture;
    // The history's last report is "now".
    qint64 end = 0;
    {
        storage::SqliteConnection db(g_dir + QStringLiteral("/bin/data.db"));
        end = db.run(QStringLiteral("SELECT max(time) AS t FROM his_data"), {}).value(0).value("t").toLongLong();
    }
    fixture.clock.setSeconds(end);
    const QSize desktop = desktopSize();
    g_main = fixture.main(desktop);
    // The window's files stay the fixture's; the page reads the big database.
    AppPaths::setProgramDir(g_dir);
    g_main->setGeometry(QRect(QPoint(0, 0), desktop));
    g_main->show();
    if (!QTest::qWaitForWindowExposed(g_main))
        std::fprintf(stderr, "window not exposed\n");
    g_main->display(g_main->navigationButtons().value(5), 5);
    std::printf("platform %s, %dx%d, %d tanks, notice: %s\n", qPrintable(QGuiApplication::platformName()),
                desktop.width(), desktop.height(), g_main->inventory_ui()->table()->rowCount(),
                qPrintable(g_main->inventory_ui()->notice()->text()));
    benchmark::RegisterBenchmark("InventoryQuery30Days", BM_InventoryQuery30Days)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("InventoryRowDays", BM_InventoryRowDays)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
