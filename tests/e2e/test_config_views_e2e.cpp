// The configuration views against the simulated concentrator: the station's
// own serial link and processing threads and its main window, the simulator
// on a pseudo-terminal. A threshold queued on the alarm settings page and a
// report interval queued on the configuration page travel down in 2.05
// replies, are applied by the simulated instrument, reported back, closed
// with "3" and shown as current values; the about dialog's self-check and
// mode switch are answered by the simulated concentrator.
#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QProcess>
#include <QTableWidget>
#include <memory>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "StationWorkers.h"
#include "gui/About.h"
#include "gui/AlarmSet.h"
#include "gui/AlarmSetItem.h"
#include "gui/Main.h"
#include "gui/Set.h"
#include "settings/Settings.h"
#include "support/RecordingCloudGateway.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::CloudGatewayInstaller;
using varnel::test::GuiFixture;
using varnel::test::RecordingCloudGateway;
using varnel::test::StationWorkers;

namespace {

const QString kPid = QStringLiteral("204001");
constexpr int kSlowMs = 60000; // generous: a loaded 2-core machine

// The simulator, stopped by its own process id.
class Simulator {
public:
    bool start(const QString& logFile)
    {
        m_process.setProgram(QStringLiteral(VARNEL_SIM_PROGRAM));
        m_process.setArguments(
            {"--instruments", "4001", "--interval", "1", "--event-chance", "0", "--seed", "7", "--log", logFile});
        m_process.start();
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            return false;
        m_pty = QString::fromUtf8(m_process.readLine()).trimmed();
        return m_pty.startsWith(QLatin1String("/dev/"));
    }
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // SIGTERM to its pid
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QString pty() const { return m_pty; }

private:
    QProcess m_process;
    QString m_pty;
};

QString entryStatus(GuiFixture& f, const QString& colName)
{
    return f.db
        ->scalar("SELECT status FROM device_config_log WHERE product_id = ? AND col_name = ? ORDER BY id DESC",
                 {kPid, colName})
        .toString();
}

QString simLog(GuiFixture& f)
{
    QFile file(f.dir.file("/log/sim.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class ConfigViewsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valuesQueuedOnThePagesReachTheInstrumentAndComeBack();
    void selfCheckAndModeSwitchAreAnsweredByTheConcentrator();

private:
    // The cloud is out of this test: nothing is sent, nothing fetched.
    std::unique_ptr<CloudGatewayInstaller> cloud;
    std::unique_ptr<GuiFixture> f;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<StationWorkers> station;
};

void ConfigViewsEndToEnd::init()
{
    cloud = std::make_unique<CloudGatewayInstaller>(std::make_shared<RecordingCloudGateway>());
    f = std::make_unique<GuiFixture>();
    QVERIFY(f->db->loadCatalogue());
    sim = std::make_unique<Simulator>();
    QVERIFY2(sim->start(f->dir.file("/log/sim.log")), "the simulator did not start");
    // No popups in this test: the window is not shown.
    station = std::make_unique<StationWorkers>(*f, sim->pty(), StationWorkers::Popups::None);
}

void ConfigViewsEndToEnd::cleanup()
{
    f->destroyMain();
    station.reset();
    sim.reset();
    f.reset();
    cloud.reset();
}

void ConfigViewsEndToEnd::valuesQueuedOnThePagesReachTheInstrumentAndComeBack()
{
    // The instrument's first report creates its row; its announcements fill it.
    QTRY_VERIFY_WITH_TIMEOUT(!f->column(kPid, "temperature_alarm").toString().isEmpty(), kSlowMs);
    Main* w = f->main(QSize(1920, 1080));
    BoxAnswers boxes;

    // Alarm settings page: a temperature threshold.
    w->display(w->navigationButtons().at(3), 3);
    AlarmSetItem* item = nullptr;
    for (AlarmSetItem* row : w->alarm_set_ui()->devicelist())
        if (row->productId() == kPid)
            item = row;
    QVERIFY(item);
    item->lowEdit(AlarmSetItem::Temperature)->setText("-35");
    item->highEdit(AlarmSetItem::Temperature)->setText("55");
    w->alarm_set_ui()->submitButton()->click();
    QCOMPARE(boxes.texts().last(), QStringLiteral("下发报警设置成功"));

    // Configuration page: the report interval, in minutes.
    w->display(w->navigationButtons().at(4), 4);
    Set* set = w->set_ui();
    QCOMPARE(set->currentProductId(), kPid);
    const int row = set->rowOf("dataup_interval");
    qobject_cast<QLineEdit*>(set->table()->cellWidget(row, 2))->setText("1");
    qobject_cast<QPushButton*>(set->table()->cellWidget(row, 3))->click();
    QCOMPARE(boxes.texts().last(), QStringLiteral("下发配置成功"));

    QTRY_COMPARE_WITH_TIMEOUT(entryStatus(*f, "temperature_alarm"), QStringLiteral("3"), kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(entryStatus(*f, "dataup_interval"), QStringLiteral("3"), kSlowMs);
    // The entry is closed just before the value is copied into the row.
    QTRY_COMPARE_WITH_TIMEOUT(f->column(kPid, "temperature_alarm").toString(), QStringLiteral("-35,55"), kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(f->column(kPid, "dataup_interval").toInt(), 60, kSlowMs);
    const QString log = simLog(*f);
    QVERIFY2(log.contains("t4 set to -35,55"), qPrintable(log.right(3000)));
    QVERIFY2(log.contains("s0 set to 60"), qPrintable(log.right(3000)));

    // Shown as current values when the pages are next built.
    w->display(w->navigationButtons().at(3), 3);
    for (AlarmSetItem* r : w->alarm_set_ui()->devicelist())
        if (r->productId() == kPid)
            item = r;
    QCOMPARE(item->currentLow(AlarmSetItem::Temperature)->text(), QStringLiteral("低报警 ≤-35"));
    QCOMPARE(item->currentHigh(AlarmSetItem::Temperature)->text(), QStringLiteral("高报警 ≥55"));
    QVERIFY(item->lowEdit(AlarmSetItem::Temperature)->text().isEmpty()); // nothing pending any more
    w->display(w->navigationButtons().at(4), 4);
    QCOMPARE(set->table()->item(set->rowOf("dataup_interval"), 1)->text(), QStringLiteral("1"));
}

void ConfigViewsEndToEnd::selfCheckAndModeSwitchAreAnsweredByTheConcentrator()
{
    // The concentrator's version frame tells the line is up.
    QTRY_VERIFY_WITH_TIMEOUT(f->settings->text("DEFAULT", "lora_version").startsWith("D2"), kSlowMs);
    About dialog(f->log.get(), f->settings.get(), &f->que, f->dir.path());
    dialog.show();
    dialog.checkButton()->click();
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("正在检测"));
    // The first poll comes at 3 s; the simulator answers "no fault".
    QTRY_COMPARE_WITH_TIMEOUT(dialog.checkStatus()->text(), QStringLiteral("无故障"), 20000);
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("重新检测"));
    QCOMPARE(f->settings->text("DATA", "lora_check_result"), QStringLiteral("-1"));

    dialog.modeSelection()->setCurrentIndex(1);
    QCOMPARE(dialog.modeStatus()->text(), QStringLiteral("正在打开"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.modeStatus()->text(), QStringLiteral("测试模式已打开"), 20000);
    QCOMPARE(f->settings->text("DATA", "mode"), QStringLiteral("1"));
    QCOMPARE(dialog.current_work(), 1);
    const QString log = simLog(*f);
    QVERIFY2(log.contains("o4") && log.contains("o5"), qPrintable(log.right(3000)));
}

QTEST_MAIN(ConfigViewsEndToEnd)
#include "test_config_views_e2e.moc"
