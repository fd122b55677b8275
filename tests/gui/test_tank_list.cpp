// The tank list: cell texts, red and grey marks, and the deletion flow.
#include <QtTest>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include "GuiFixture.h"
#include "gui/Main.h"
#include "gui/MessageBoxes.h"
#include "gui/TankList.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGrey(214, 214, 214);

QPushButton* deleteButton(QTableWidget* table, int row)
{
    return qobject_cast<QPushButton*>(table->cellWidget(row, 10));
}

QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < 10; ++c)
        texts << table->item(row, c)->text();
    return texts;
}

struct BoxSeen {
    QString title;
    QString text;
    QStringList buttons;
};

} // namespace

class TankListTest : public QObject {
    Q_OBJECT
private slots:
    void tableSetUp();
    void rowContents_data();
    void rowContents();
    void offlineMarkIsStrict_data();
    void offlineMarkIsStrict();
    void badValueCostsOnlyItsCell();
    void longNameNeverClipsAHeader_data();
    void longNameNeverClipsAHeader();
    void offlineMarkIsJudgedAgainBetweenRefills();
    void refillOfSomeReadsOnlyThem();
    void deletion_data();
    void deletion();
    void deletionWithRealMessageBoxes();
};

void TankListTest::tableSetUp()
{
    GuiFixture f;
    Main* w = f.main();
    QTableWidget* table = w->tank_list_ui()->table();
    QCOMPARE(table->objectName(), QStringLiteral("body_table_block"));
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量", "介质",
                                   "公称容积 L", "时间", "操作"}));
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(table->verticalHeader()->isHidden());
    // Name and time are sized by the page once per refill, the rest stretch.
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(9), QHeaderView::Fixed);
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
}

void TankListTest::rowContents_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QStringList>("texts"); // columns 0..8 (time is checked elsewhere)
    QTest::addColumn<QList<int>>("redColumns");
    QTest::newRow("normal") << QVariantMap{}
                            << QStringList{"罐 001", "20001", "50.00", "120", "0.80", "-150.0", "2.2 t", "LNG", "10000"}
                            << QList<int>{};
    QTest::newRow("no name, medium, volume 0")
        << QVariantMap{{"device_name", QString()}, {"media", QVariant()}, {"nominal_volume", 0}}
        << QStringList{"-", "20001", "50.00", "120", "0.80", "-150.0", "2.2 t", "-", "-"} << QList<int>{};
    QTest::newRow("level high, pressure fault")
        << QVariantMap{{"percent_status", 2}, {"pressure_status", 120}}
        << QStringList{"罐 001", "20001", "50.00", "120", "-", "-150.0", "2.2 t", "LNG", "10000"} << QList<int>{2, 4};
    QTest::newRow("temperature 132: dash, not red")
        << QVariantMap{{"temperature_status", 132}}
        << QStringList{"罐 001", "20001", "50.00", "120", "0.80", "-", "2.2 t", "LNG", "10000"} << QList<int>{};
    QTest::newRow("temperature low alarm is red")
        << QVariantMap{{"temperature_status", 1}}
        << QStringList{"罐 001", "20001", "50.00", "120", "0.80", "-150.0", "2.2 t", "LNG", "10000"} << QList<int>{5};
    QTest::newRow("level fault blanks level, height and weight")
        << QVariantMap{{"percent_status", 116}}
        << QStringList{"罐 001", "20001", "-", "-", "0.80", "-150.0", "-", "LNG", "10000"} << QList<int>{2};
}

void TankListTest::rowContents()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, redColumns);
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", f.clock.nowSeconds());
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row[it.key()] = it.value();
    f.addInstrument(row);
    Main* w = f.main();
    QTableWidget* table = w->tank_list_ui()->table();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(rowTexts(table, 0).mid(0, 9).join(" | "), texts.join(" | "));
    for (int c = 0; c < 10; ++c) {
        QTableWidgetItem* item = table->item(0, c);
        QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
        const bool red = item->foreground().style() != Qt::NoBrush && item->foreground().color() == kRed;
        QVERIFY2(red == redColumns.contains(c), qPrintable(QString("column %1").arg(c)));
    }
    QCOMPARE(deleteButton(table, 0)->text(), QStringLiteral("删除"));
}

void TankListTest::offlineMarkIsStrict_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<bool>("grey");
    QTest::newRow("exactly three intervals") << qint64(180) << QVariant(60) << false;
    QTest::newRow("one second more") << qint64(181) << QVariant(60) << true;
    QTest::newRow("fresh") << qint64(0) << QVariant(60) << false;
    // Until its interval is known an instrument is judged by 600 s.
    QTest::newRow("no interval, 30 min") << qint64(1800) << QVariant() << false;
    QTest::newRow("no interval, 30 min + 1 s") << qint64(1801) << QVariant() << true;
    QTest::newRow("interval 0 counts as none") << qint64(1801) << QVariant(0) << true;
}

void TankListTest::offlineMarkIsStrict()
{
    QFETCH(qint64, age);
    QFETCH(QVariant, interval);
    QFETCH(bool, grey);
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", f.clock.nowSeconds() - age);
    row["dataup_interval"] = interval;
    f.addInstrument(row);
    Main* w = f.main();
    w->tank_list_ui()->update_table();
    QTableWidget* table = w->tank_list_ui()->table();
    const QBrush back = table->item(0, 9)->background();
    QCOMPARE(back.style() != Qt::NoBrush && back.color() == kGrey, grey);
    QCOMPARE(table->item(0, 9)->text(),
             QDateTime::fromSecsSinceEpoch(f.clock.nowSeconds() - age).toString("yyyy-MM-dd HH:mm:ss"));
    for (int c = 0; c < 9; ++c)
        QCOMPARE(table->item(0, c)->background().style(), Qt::NoBrush);
}

void TankListTest::badValueCostsOnlyItsCell()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", f.clock.nowSeconds()));
    QVariantMap bad = GuiFixture::normalInstrument("20002", f.clock.nowSeconds());
    bad["media"] = 12;
    f.addInstrument(bad);
    QVariantMap odd = GuiFixture::normalInstrument("20003", f.clock.nowSeconds());
    odd["pressure"] = "n/a";
    f.addInstrument(odd);
    f.addInstrument(GuiFixture::normalInstrument("20004", f.clock.nowSeconds()));
    Main* w = f.main();
    w->tank_list_ui()->update_table();
    w->tank_list_ui()->update_table();
    QTableWidget* table = w->tank_list_ui()->table();
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(rowTexts(table, 1).mid(0, 9).join(" | "),
             QStringLiteral("罐 002 | 20002 | 50.00 | 120 | 0.80 | -150.0 | 2.2 t | - | 10000"));
    QCOMPARE(rowTexts(table, 2).mid(0, 9).join(" | "),
             QStringLiteral("罐 003 | 20003 | 50.00 | 120 | - | -150.0 | 2.2 t | LNG | 10000"));
    QCOMPARE(table->item(3, 1)->text(), QStringLiteral("20004"));
    QVERIFY(deleteButton(table, 3));
    // The unknown medium is written to the error log once, not at every refill.
    QCOMPARE(f.errorLines().filter("tank list row 20002").size(), 1);
}

void TankListTest::longNameNeverClipsAHeader_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<bool>("cut");
    QTest::newRow("1366 x 768") << QSize(1366, 768) << true;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
}

void TankListTest::longNameNeverClipsAHeader()
{
    QFETCH(QSize, desktop);
    QFETCH(bool, cut);
    GuiFixture f;
    const QString name = QStringLiteral("南区液化天然气储罐第三号站第七组东侧备用储罐一二三四"); // 26 characters
    QVariantMap row = GuiFixture::normalInstrument("20001", f.clock.nowSeconds());
    row["device_name"] = name;
    f.addInstrument(row);
    f.addInstrument(GuiFixture::normalInstrument("20002", f.clock.nowSeconds()));
    Main* w = f.main(desktop);
    // Not maximised: the offscreen screen is smaller than the desktop tried.
    w->setWindowState(Qt::WindowNoState);
    w->show();
    w->display(w->navigationButtons().value(1), 1);
    QCoreApplication::processEvents();
    QTableWidget* table = w->tank_list_ui()->table();
    QCOMPARE(w->width(), desktop.width());
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(header->model()->headerData(c, Qt::Horizontal).toString())
                                .arg(header->sectionSize(c))
                                .arg(header->sectionSizeHint(c))));
    // The whole table fits the page; the long name is cut, in full on hover.
    QVERIFY(header->length() <= table->viewport()->width());
    const int needed = table->fontMetrics().horizontalAdvance(name);
    QCOMPARE(header->sectionSize(0) < needed, cut);
    QCOMPARE(table->item(0, 0)->toolTip(), name);
    QCOMPARE(table->textElideMode(), Qt::ElideRight);
    // The time column still shows the whole time.
    QVERIFY(header->sectionSize(9) >= table->fontMetrics().horizontalAdvance(table->item(0, 9)->text()));
}

void TankListTest::offlineMarkIsJudgedAgainBetweenRefills()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", f.clock.nowSeconds()));
    Main* w = f.main();
    w->show();
    w->display(w->navigationButtons().value(1), 1);
    QTableWidget* table = w->tank_list_ui()->table();
    const auto grey = [&] {
        const QBrush back = table->item(0, 9)->background();
        return back.style() != Qt::NoBrush && back.color() == kGrey;
    };
    QVERIFY(!grey());
    f.clock.advanceSeconds(181);
    w->judgeOffline();
    QVERIFY(grey());
    // A new report clears it at the next refill.
    f.db->exec(QStringLiteral("UPDATE realtime_data SET update_time = %1").arg(f.clock.nowSeconds()));
    w->tank_list_ui()->update_table();
    QVERIFY(!grey());
}

void TankListTest::refillOfSomeReadsOnlyThem()
{
    GuiFixture f;
    for (const char* pid : {"20001", "20002", "20003"})
        f.addInstrument(GuiFixture::normalInstrument(pid, f.clock.nowSeconds()));
    Main* w = f.main();
    TankList* page = w->tank_list_ui();
    QTableWidget* table = page->table();
    const auto ids = [&] {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << table->item(r, 1)->text();
        return out;
    };
    const auto pressure = [&](int row) { return table->item(row, 4)->text(); };

    f.db->exec("UPDATE realtime_data SET pressure = 1.5, pressure_status = 2 WHERE product_id IN ('20001', '20003')");
    page->update_rows({"20003"});
    QCOMPARE(pressure(2), QStringLiteral("1.50"));
    QCOMPARE(table->item(2, 4)->foreground().color(), kRed);
    QCOMPARE(pressure(0), QStringLiteral("0.80"));

    // A row new or gone moves the rows after it: all are read.
    f.addInstrument(GuiFixture::normalInstrument("20004", f.clock.nowSeconds()));
    page->update_rows({"20004"});
    QCOMPARE(ids(), (QStringList{"20001", "20002", "20003", "20004"}));
    QCOMPARE(pressure(0), QStringLiteral("1.50"));
    f.db->exec("DELETE FROM realtime_data WHERE product_id = '20002'");
    page->update_rows({"20002"});
    QCOMPARE(ids(), (QStringList{"20001", "20003", "20004"}));
    QCOMPARE(deleteButton(table, 1)->property("product_id").toString(), QStringLiteral("20003"));
    // An instrument never seen and not in the table changes nothing.
    page->update_rows({"20077"});
    QCOMPARE(ids(), (QStringList{"20001", "20003", "20004"}));
}

void TankListTest::deletion_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("refillWhileAsking");
    QTest::addColumn<bool>("breakDatabase");
    QTest::addColumn<QStringList>("boxes"); // "title|text" of every box shown
    QTest::addColumn<QStringList>("remaining");
    const QString ask = "删除|确定要删除此设备吗?";
    QTest::newRow("cancel") << false << false << false << QStringList{ask} << QStringList{"20001", "20002"};
    QTest::newRow("confirm") << true << false << false << QStringList{ask, "删除|删除成功"} << QStringList{"20002"};
    QTest::newRow("table refilled under the question")
        << true << true << false << QStringList{ask, "删除|删除成功"} << QStringList{"20002"};
    QTest::newRow("database refuses") << true << false << true << QStringList{ask, "配置|删除失败"}
                                      << QStringList{"20001", "20002"};
}

void TankListTest::deletion()
{
    QFETCH(bool, confirm);
    QFETCH(bool, refillWhileAsking);
    QFETCH(bool, breakDatabase);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, remaining);
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", f.clock.nowSeconds()));
    f.addInstrument(GuiFixture::normalInstrument("20002", f.clock.nowSeconds()));
    Main* w = f.main();
    TankList* page = w->tank_list_ui();
    QTableWidget* table = page->table();

    QStringList seen;
    const auto restore = qScopeGuard([] { varnel::boxes::setRunner({}); });
    varnel::boxes::setRunner([&](QMessageBox& box) {
        seen << box.windowTitle() + "|" + box.text();
        QCOMPARE(box.icon(), QMessageBox::NoIcon);
        QStringList labels;
        for (QAbstractButton* b : box.buttons())
            labels << b->text();
        if (seen.size() == 1) {
            QCOMPARE(labels, (QStringList{"确定", "取消"}));
            if (refillWhileAsking) {
                // A notification refills the table under the question,
                // replacing every row button.
                f.db->exec("UPDATE realtime_data SET device_name = 'changed'");
                page->update_table();
            }
            if (breakDatabase)
                f.db->exec("DROP TABLE realtime_data");
            for (QAbstractButton* b : box.buttons())
                if (b->text() == (confirm ? "确定" : "取消"))
                    b->click();
        } else {
            QCOMPARE(labels, QStringList{"确定"});
            box.buttons().first()->click();
        }
    });
    deleteButton(table, 0)->click();
    QCOMPARE(seen, boxes);

    if (breakDatabase) {
        QCOMPARE(table->rowCount(), 2); // unchanged
        return;
    }
    QStringList ids;
    for (const Record& r : f.db->query("SELECT product_id FROM realtime_data ORDER BY rowid"))
        ids << r.value("product_id").toString();
    QCOMPARE(ids, remaining);
    QCOMPARE(table->rowCount(), remaining.size());
    for (int i = 0; i < remaining.size(); ++i)
        QCOMPARE(table->item(i, 1)->text(), remaining[i]);
}

void TankListTest::deletionWithRealMessageBoxes()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", f.clock.nowSeconds()));
    Main* w = f.main();
    QTableWidget* table = w->tank_list_ui()->table();
    QStringList texts;
    // Answers every box that becomes modal with "确定".
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "确定")
                b->click();
    });
    answerer.start(10);
    deleteButton(table, 0)->click();
    answerer.stop();
    QCOMPARE(texts, (QStringList{"确定要删除此设备吗?", "删除成功"}));
    QCOMPARE(table->rowCount(), 0);
}

QTEST_MAIN(TankListTest)
#include "test_tank_list.moc"
