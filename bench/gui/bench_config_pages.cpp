// Entering the alarm settings page (pager rebuilt, four rows) and the
// configuration page (instrument list reloaded, table of the shipped
// catalogue built for the first instrument) with 200 and 1,000 instruments,
// each with a few pending values.
#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>

#include "GuiFixture.h"
#include "gui/AlarmSet.h"
#include "gui/Main.h"
#include "gui/Set.h"

using namespace varnel;
using varnel::test::GuiFixture;
using varnel::test::TestDatabase;

namespace {

struct Station {
    GuiFixture fixture;
    Main* main = nullptr;

    explicit Station(int instruments)
    {
        QFile catalogue(TestDatabase::catalogueFile());
        catalogue.open(QIODevice::ReadOnly);
        fixture.db->exec(QString::fromUtf8(catalogue.readAll()));
        for (int i = 0; i < instruments; ++i) {
            const QString pid = QStringLiteral("20%1").arg(100000 + i);
            QVariantMap row = GuiFixture::normalInstrument(pid, fixture.clock.nowSeconds());
            row["liquid_alarm"] = "10,90";
            row["pressure_alarm"] = "0.10,1.60";
            row["temperature_alarm"] = "-40,60";
            row["sys_switch"] = 13;
            fixture.addInstrument(row);
            fixture.db->query(
                "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                "create_time, creator_id) VALUES (0, ?, 't4', 'temperature_alarm', '-30,50', '1', 1, 0),"
                " (0, ?, 's0', 'dataup_interval', '600', '1', 1, 0)",
                {pid, pid});
        }
        main = fixture.main(QSize(1920, 1080));
        main->show();
        QApplication::processEvents();
    }
};

void enter(benchmark::State& state, int index)
{
    Station station(int(state.range(0)));
    QPushButton* button = station.main->navigationButtons().at(index);
    for (auto _ : state) {
        station.main->display(button, index);
        QApplication::processEvents(); // paint, and delete what was replaced
    }
}

void BM_EnterAlarmSettings(benchmark::State& state)
{
    enter(state, 3);
}
void BM_EnterConfiguration(benchmark::State& state)
{
    enter(state, 4);
}

} // namespace

BENCHMARK(BM_EnterAlarmSettings)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterConfiguration)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
