// The alarm settings page: the entries a row makes, the page's rows and
// pending values, submitting and resetting, and the pager across new instruments.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "gui/AlarmSet.h"
#include "gui/AlarmSetItem.h"
#include "gui/Main.h"
#include "gui/Page_Obj.h"
#include "log/ErrorLog.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;

namespace {

const QString kInvalidPair = QStringLiteral("数据无效,必须高低都填写,且低报警值小于高报警值");

QVariantMap device(const QString& pid)
{
    return {{"product_id", pid}, {"device_name", QStringLiteral("罐 %1").arg(pid.right(2))}};
}

// "uri=val" of each entry, in order.
QStringList entryTexts(const RecordList& entries)
{
    QStringList out;
    for (const Record& e : entries)
        out << e.value("uri").toString() + "=" + e.value("val").toString();
    return out;
}

void typeInto(AlarmSetItem* item, AlarmSetItem::Quantity q, const QString& low, const QString& high)
{
    item->lowEdit(q)->setText(low);
    item->highEdit(q)->setText(high);
}

} // namespace

class AlarmSetTest : public QObject {
    Q_OBJECT
private slots:
    void rowEntries_data();
    void rowEntries();
    void validatorsLetIntermediateTextStay();
    void rowsArePagedByProductIdDescendingWithPendingValues();
    void submitQueuesValidPairsOnly();
    void submitRefusesAPairTheInstrumentCannotTake();
    void submitReportsAFailedQueueing();
    void resetShowsWhatTheDatabaseHolds();
    void enteringThePageOffersInstrumentsAddedSinceStartUp();
    void longNameKeepsTheRowsAligned();
};

void AlarmSetTest::rowEntries_data()
{
    QTest::addColumn<QStringList>("typed"); // level low, high, pressure low, high, temperature low, high
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("errorLines");
    QTest::newRow("nothing") << QStringList{"", "", "", "", "", ""} << QStringList{} << 0;
    QTest::newRow("level as typed") << QStringList{"10", "90", "", "", "", ""} << QStringList{"l6=10,90"} << 0;
    QTest::newRow("pressure two decimals")
        << QStringList{"", "", "1", "1.5", "", ""} << QStringList{"p4=1.00,1.50"} << 0;
    QTest::newRow("temperature high capped") << QStringList{"", "", "", "", "10", "95"} << QStringList{"t4=10,80"} << 0;
    QTest::newRow("low equal to high") << QStringList{"50", "50", "", "", "", ""} << QStringList{} << 0;
    QTest::newRow("low above high") << QStringList{"", "", "2", "1", "", ""} << QStringList{} << 0;
    QTest::newRow("half filled") << QStringList{"10", "", "", "", "", ""} << QStringList{} << 0;
    QTest::newRow("all three in order") << QStringList{"5", "95", "0.1", "1.6", "-40", "60"}
                                        << QStringList{"l6=5,95", "p4=0.10,1.60", "t4=-40,60"} << 0;
    QTest::newRow("not a number keeps the earlier")
        << QStringList{"10", "90", "1", "2", "-", "60"} << QStringList{"l6=10,90", "p4=1.00,2.00"} << 1;
}

void AlarmSetTest::rowEntries()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, entries);
    QFETCH(int, errorLines);
    GuiFixture f;
    AlarmSetItem item(device("2042"), f.log.get());
    typeInto(&item, AlarmSetItem::Level, typed[0], typed[1]);
    typeInto(&item, AlarmSetItem::Pressure, typed[2], typed[3]);
    typeInto(&item, AlarmSetItem::Temperature, typed[4], typed[5]);
    const RecordList got = item.getReturnVal();
    QCOMPARE(entryTexts(got), entries);
    for (const Record& e : got)
        QCOMPARE(e.value("product_id").toString(), QStringLiteral("2042"));
    QCOMPARE(f.errorLines().size(), errorLines);
}

void AlarmSetTest::validatorsLetIntermediateTextStay()
{
    GuiFixture f;
    AlarmSetItem item(device("2042"), f.log.get());
    QTest::keyClicks(item.highEdit(AlarmSetItem::Temperature), "95");
    QTest::keyClicks(item.lowEdit(AlarmSetItem::Level), "-5x");
    QTest::keyClicks(item.lowEdit(AlarmSetItem::Pressure), "1.234");
    QCOMPARE(item.highEdit(AlarmSetItem::Temperature)->text(), QStringLiteral("95"));
    QCOMPARE(item.lowEdit(AlarmSetItem::Level)->text(), QStringLiteral("5"));
    QCOMPARE(item.lowEdit(AlarmSetItem::Pressure)->text(), QStringLiteral("1.23"));
}

void AlarmSetTest::rowsArePagedByProductIdDescendingWithPendingValues()
{
    GuiFixture f;
    for (const char* pid : {"2011", "2015", "2013", "2012", "2014"}) {
        QVariantMap row = device(pid);
        row.insert("pressure_alarm", "0.10,1.60");
        row.insert("liquid_alarm", "10"); // no comma: nothing after the captions
        f.addInstrument(row);
    }
    f.db->query(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
        "creator_id) VALUES (0, '2014', 't4', 'temperature_alarm', '-30,50', '1', 1, 0), "
        "(0, '2014', 't4', 'temperature_alarm', '-20,40', '1', 2, 0), "
        "(0, '2015', 'p4', 'pressure_alarm', '0.20,1.80', '7', 3, 0)");
    Main* w = f.main(QSize(1920, 1080));
    AlarmSet* page = w->alarm_set_ui();
    QCOMPARE(page->pager()->showTotalPage(), 2);
    QStringList pids;
    for (AlarmSetItem* item : page->devicelist())
        pids << item->productId();
    QCOMPARE(pids, (QStringList{"2015", "2014", "2013", "2012"}));

    AlarmSetItem* first = page->devicelist().at(0);
    QCOMPARE(first->currentLow(AlarmSetItem::Pressure)->text(), QStringLiteral("低报警 ≤0.10"));
    QCOMPARE(first->currentHigh(AlarmSetItem::Pressure)->text(), QStringLiteral("高报警 ≥1.60"));
    QCOMPARE(first->currentLow(AlarmSetItem::Level)->text(), QStringLiteral("低报警 ≤"));
    QCOMPARE(first->currentHigh(AlarmSetItem::Level)->text(), QStringLiteral("高报警 ≥"));
    QVERIFY(first->lowEdit(AlarmSetItem::Pressure)->text().isEmpty()); // a closed entry is not pending
    // The last pending entry read wins.
    QCOMPARE(page->devicelist().at(1)->lowEdit(AlarmSetItem::Temperature)->text(), QStringLiteral("-20"));
    QCOMPARE(page->devicelist().at(1)->highEdit(AlarmSetItem::Temperature)->text(), QStringLiteral("40"));

    BoxAnswers boxes;
    page->pager()->control("下一页>")->click();
    QCOMPARE(page->current_page(), 2);
    QCOMPARE(page->devicelist().size(), 1);
    QCOMPARE(page->devicelist().at(0)->productId(), QStringLiteral("2011"));
    QCOMPARE(page->pager()->curPage()->text(), QStringLiteral("2"));
    page->pager()->control("下一页>")->click();
    QCOMPARE(boxes.texts(), QStringList{"已经是最后一页了"});
}

void AlarmSetTest::submitQueuesValidPairsOnly()
{
    GuiFixture f;
    f.addInstrument(device("2021"));
    f.addInstrument(device("2022"));
    f.db->query(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
        "creator_id) VALUES (5, '2022', 'l6', 'liquid_alarm', '20,80', '1', 1, 1)");
    Main* w = f.main(QSize(1920, 1080));
    AlarmSet* page = w->alarm_set_ui();
    BoxAnswers boxes;

    // The pending pair of 2022 is shown and is queued again as it is.
    AlarmSetItem* second = page->devicelist().at(0);
    AlarmSetItem* first = page->devicelist().at(1);
    QCOMPARE(second->productId(), QStringLiteral("2022"));
    typeInto(first, AlarmSetItem::Temperature, "10", "95");
    typeInto(first, AlarmSetItem::Pressure, "1", ""); // half filled: skipped without a word
    page->submitButton()->click();
    QCOMPARE(boxes.texts(), QStringList{"下发报警设置成功"});
    QCOMPARE(boxes.seen.first().title, QStringLiteral("报警设置"));
    QCOMPARE(boxes.seen.first().buttons, QStringList{"确定"});

    const RecordList open = f.db->query(
        "SELECT product_id, uri, val FROM device_config_log WHERE status = '1' "
        "ORDER BY id");
    QCOMPARE(open.size(), 2);
    QCOMPARE(open.at(0).value("val").toString(), QStringLiteral("20,80"));
    QCOMPARE(open.at(1).value("product_id").toString(), QStringLiteral("2021"));
    QCOMPARE(open.at(1).value("val").toString(), QStringLiteral("10,80"));
    QCOMPARE(f.db->scalar("SELECT status FROM device_config_log WHERE cloud_id = 5").toString(), QStringLiteral("7"));
    // Not reloaded: what was typed stays.
    QCOMPARE(first->highEdit(AlarmSetItem::Temperature)->text(), QStringLiteral("95"));

    // Nothing usable on the page.
    for (AlarmSetItem* item : page->devicelist())
        for (auto q : {AlarmSetItem::Level, AlarmSetItem::Pressure, AlarmSetItem::Temperature})
            typeInto(item, q, "", "");
    page->submitButton()->click();
    QCOMPARE(boxes.texts().last(), kInvalidPair);
}

void AlarmSetTest::submitRefusesAPairTheInstrumentCannotTake()
{
    GuiFixture f;
    f.addInstrument(device("2021"));
    Main* w = f.main(QSize(1920, 1080));
    AlarmSetItem* item = w->alarm_set_ui()->devicelist().at(0);
    BoxAnswers boxes;
    typeInto(item, AlarmSetItem::Pressure, "0.1", "1.6");
    typeInto(item, AlarmSetItem::Level, "10", "300"); // the instrument keeps a level in one byte
    w->alarm_set_ui()->submitButton()->click();
    QCOMPARE(boxes.texts(), QStringList{"下发配置值无效请确认"});
    QCOMPARE(f.db->scalar("SELECT count(*) FROM device_config_log").toInt(), 0);
}

void AlarmSetTest::submitReportsAFailedQueueing()
{
    GuiFixture f;
    f.addInstrument(device("2021"));
    Main* w = f.main(QSize(1920, 1080));
    AlarmSetItem* item = w->alarm_set_ui()->devicelist().at(0);
    typeInto(item, AlarmSetItem::Level, "10", "90");
    f.db->exec("DROP TABLE device_config_log");
    BoxAnswers boxes;
    w->alarm_set_ui()->submitButton()->click();
    QCOMPARE(boxes.texts(), QStringList{"下发报警设置失败"});
}

void AlarmSetTest::resetShowsWhatTheDatabaseHolds()
{
    GuiFixture f;
    f.addInstrument(device("2021"));
    Main* w = f.main(QSize(1920, 1080));
    AlarmSet* page = w->alarm_set_ui();
    typeInto(page->devicelist().at(0), AlarmSetItem::Level, "10", "90");
    f.db->query(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
        "creator_id) VALUES (0, '2021', 'p4', 'pressure_alarm', '0.50,2.00', '1', 1, 0)");
    page->resetButton()->click();
    QTRY_COMPARE(page->devicelist().size(), 1);
    AlarmSetItem* item = page->devicelist().at(0);
    QVERIFY(item->lowEdit(AlarmSetItem::Level)->text().isEmpty());
    QCOMPARE(item->lowEdit(AlarmSetItem::Pressure)->text(), QStringLiteral("0.50"));
    QCOMPARE(item->highEdit(AlarmSetItem::Pressure)->text(), QStringLiteral("2.00"));
}

void AlarmSetTest::enteringThePageOffersInstrumentsAddedSinceStartUp()
{
    GuiFixture f;
    for (const char* pid : {"2031", "2032", "2033", "2034"})
        f.addInstrument(device(pid));
    Main* w = f.main(QSize(1366, 768));
    AlarmSet* page = w->alarm_set_ui();
    QCOMPARE(page->pager()->showTotalPage(), 1);

    // Two instruments report for the first time after start-up.
    f.addInstrument(device("2030"));
    f.addInstrument(device("2029"));
    w->display(w->navigationButtons().at(3), 3);
    QCOMPARE(page->pager()->showTotalPage(), 2);
    QCOMPARE(page->pager()->curPage()->text(), QStringLiteral("1"));
    BoxAnswers boxes;
    page->pager()->control("尾页")->click();
    QStringList pids;
    for (AlarmSetItem* item : page->devicelist())
        pids << item->productId();
    QCOMPARE(pids, (QStringList{"2030", "2029"}));

    // Entering again keeps the page while it exists...
    w->display(w->navigationButtons().at(3), 3);
    QCOMPARE(page->current_page(), 2);
    QCOMPARE(page->pager()->curPage()->text(), QStringLiteral("2"));
    // ...and goes to the last page when it no longer does.
    f.db->exec("DELETE FROM realtime_data WHERE product_id IN ('2030', '2029')");
    w->display(w->navigationButtons().at(3), 3);
    QCOMPARE(page->pager()->showTotalPage(), 1);
    QCOMPARE(page->current_page(), 1);
    QCOMPARE(page->pager()->curPage()->text(), QStringLiteral("1"));
    QCOMPARE(page->devicelist().size(), 4);
    QVERIFY(boxes.texts().isEmpty());
}

void AlarmSetTest::longNameKeepsTheRowsAligned()
{
    GuiFixture f;
    const QString longName = QStringLiteral("南区液化天然气储罐第三号站第七组东侧备用储罐");
    f.addInstrument({{"product_id", "2012"}, {"device_name", longName}});
    f.addInstrument(device("2011"));
    Main* w = f.main(QSize(1366, 768));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QList<AlarmSetItem*> rows = w->alarm_set_ui()->devicelist();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0]->nameLabel()->text().endsWith(QStringLiteral("…")));
    QCOMPARE(rows[0]->nameLabel()->toolTip(), longName);
    QVERIFY(rows[1]->nameLabel()->toolTip().isEmpty());
    // The entries start at the same place on both rows.
    for (int q = AlarmSetItem::Level; q <= AlarmSetItem::Temperature; ++q) {
        const auto quantity = static_cast<AlarmSetItem::Quantity>(q);
        QCOMPARE(rows[0]->lowEdit(quantity)->x(), rows[1]->lowEdit(quantity)->x());
    }
}

QTEST_MAIN(AlarmSetTest)
#include "test_alarm_set.moc"
