// The inventory page: entered through its navigation button, one row per
// instrument in the tank list's order with figures worked out by hand, red
// rows, a row's days below, and the workbook of the range last queried.
#include <QtTest>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "HistoryRows.h"
#include "export/InventoryExport.h"
#include "gui/InventoryPage.h"
#include "gui/Main.h"
#include "support/XlsReadBack.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;

namespace {

const QColor kRed(255, 0, 0);

// A station whose tanks have a few days of history up to the fixture's now.
struct Station : test::HistoryStation {
    Station() : HistoryStation({})
    {
        // Listed in the order stored, as the tank list lists them.
        tank("2010002", "二号罐", 100, 2000);
        tank("2010001", "一号罐", 600, 2000);
        tank("2010003", "三号罐", 3000, 2000);
        QVariantMap bare = GuiFixture::normalInstrument("2010004", now);
        bare.insert("nominal_volume", QVariant());
        bare.insert("quality", -32768);
        bare.insert("percent_status", 116);
        f.addInstrument(bare);

        // 2010001: 100 kg on day -3, a refill of 1,000 kg and 150 kg on day
        // -2, 150 kg on day -1, 100 kg today.
        for (const auto& [day, hhmm, kg] : std::vector<std::tuple<int, const char*, double>>{{-3, "08:00", 1000},
                                                                                             {-3, "20:00", 900},
                                                                                             {-2, "08:00", 850},
                                                                                             {-2, "12:00", 800},
                                                                                             {-2, "13:00", 1500},
                                                                                             {-2, "13:10", 1800},
                                                                                             {-2, "18:00", 1750},
                                                                                             {-1, "12:00", 1700},
                                                                                             {-1, "20:00", 1600},
                                                                                             {0, "08:00", 1500}})
            report("2010001", day, hhmm, kg);
        // 2010002: 60 kg a day for four days.
        for (int day = -5; day <= -1; ++day)
            report("2010002", day, "12:00", 400 + 60 * (-5 - day));
        // 2010003: 100 kg a day, then 500 kg yesterday.
        for (int day = -15; day <= -1; ++day)
            report("2010003", day, "00:30", 5000 - 100 * (day + 15) - (day == -1 ? 400 : 0));
        for (int day = -2; day <= 0; ++day)
            report("2010004", day, "12:00", -32768);
    }

    void tank(const char* id, const char* name, double kg, int litres)
    {
        QVariantMap row = GuiFixture::normalInstrument(id, now);
        row.insert("device_name", QString::fromUtf8(name));
        row.insert("quality", kg);
        row.insert("maxneedkg", litres * 0.45 * 0.9 - kg);
        row.insert("nominal_volume", litres);
        row.insert("vessel_diameter", 1900);
        row.insert("liquid_alarm", "10,90");
        f.addInstrument(row);
    }

    void report(const char* id, int day, const char* hhmm, double kg)
    {
        const QDate date = nowTime().date().addDays(day);
        const qint64 t = QDateTime(date, QTime::fromString(hhmm, "HH:mm")).toSecsSinceEpoch();
        test::addReport(*f.db, id, t, {{"quality", kg}, {"percent_status", kg < 0 ? 116 : 0}});
    }

    InventoryPage* page() const { return main->inventory_ui(); }
    QTableWidget* table() const { return page()->table(); }
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < table()->columnCount(); ++c)
            out << table()->item(r, c)->text();
        return out;
    }
    QStringList dayRow(int r) const
    {
        QStringList out;
        for (int c = 0; c < page()->dayTable()->columnCount(); ++c)
            out << page()->dayTable()->item(r, c)->text();
        return out;
    }
    bool red(QTableWidget* t, int r) const { return t->item(r, 0)->foreground().color() == kRed; }
    void enter() { QTest::mouseClick(main->navigationButtons().value(5), Qt::LeftButton); }
    // The date on which `left` kilograms are used at `perDay` from now.
    QString dateIn(double left, double perDay) const
    {
        return nowTime().addSecs(qint64(std::llround(left / perDay * 86400))).date().toString("yyyy-MM-dd");
    }
};

} // namespace

class InventoryPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::useTemporaryHome(m_home); }
    void layoutAndEntry();
    void rowsAsWorkedOutByHand();
    void aRowShowsItsDays();
    void aReversedRangeIsRefused();
    void exportWritesTheRangeLastQueried();

private:
    QTemporaryDir m_home;
};

void InventoryPageTest::layoutAndEntry()
{
    Station s;
    QCOMPARE(s.main->navigationButtons().value(5)->text(), QStringLiteral("库存报表"));
    QCOMPARE(s.page()->queryButton()->text(), QStringLiteral("查询"));
    QCOMPARE(s.page()->exportButton()->text(), QStringLiteral("导出数据"));
    QCOMPARE(s.table()->rowCount(), 0); // nothing read before the page is entered
    s.page()->start_date()->setDate(QDate(2020, 1, 1));
    s.enter();
    QCOMPARE(s.main->stack()->currentWidget(), s.main->inventory());
    // Entering: the last 7 days up to today.
    const QDate today = s.nowTime().date();
    QCOMPARE(s.page()->start_date()->date(), today.addDays(-6));
    QCOMPARE(s.page()->end_date()->date(), today);
    QCOMPARE(s.table()->rowCount(), 4);
    QStringList header;
    for (int c = 0; c < s.table()->columnCount(); ++c)
        header << s.table()->horizontalHeaderItem(c)->text();
    QCOMPARE(header, QStringList({"储罐名称", "ID", "介质", "当前质量", "可充装量", "期间消耗", "期间充装", "充装次数",
                                  "日均消耗", "预计可用天数", "预计到达下限", "异常天数"}));
    QVERIFY(s.page()->notice()->text().isEmpty());
}

void InventoryPageTest::rowsAsWorkedOutByHand()
{
    Station s;
    s.enter();
    QCOMPARE(s.row(0), QStringList({"二号罐", "2010002", "LNG", "100.0 kg", "710.0 kg", "240.0 kg", "0.0 kg", "0",
                                    "48.0 kg", "2.1", s.dateIn(100 - 90, 48), "0"}));
    QCOMPARE(s.row(1), QStringList({"一号罐", "2010001", "LNG", "600.0 kg", "210.0 kg", "500.0 kg", "1.0 t", "1",
                                    "133.3 kg", "4.5", s.dateIn(600 - 90, 400 / 3.0), "0"}));
    // Weighing 3 t above a tank's capacity: nothing to fill.
    QCOMPARE(s.row(2), QStringList({"三号罐", "2010003", "LNG", "3.0 t", "0.0 kg", "1.0 t", "0.0 kg", "0", "157.1 kg",
                                    "19.1", s.dateIn(3000 - 90, 1100 / 7.0), "1"}));
    QCOMPARE(s.row(3), QStringList({"罐 004", "2010004", "LNG", "-", "-", "-", "-", "-", "-", "-", "-", "-"}));
    // Fewer than 3 days left, an abnormal day: red.
    QVERIFY(s.red(s.table(), 0));
    QVERIFY(!s.red(s.table(), 1));
    QVERIFY(s.red(s.table(), 2));
    QVERIFY(!s.red(s.table(), 3));
}

void InventoryPageTest::aRowShowsItsDays()
{
    Station s;
    s.enter();
    QCOMPARE(s.page()->dayTable()->rowCount(), 0);
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {},
                      s.table()->visualItemRect(s.table()->item(1, 3)).center());
    QCOMPARE(s.page()->dayTitle()->text(), QStringLiteral("每日明细: 一号罐 (2010001)"));
    const QDate today = s.nowTime().date();
    QCOMPARE(s.page()->dayTable()->rowCount(), 4);
    QCOMPARE(s.dayRow(0), QStringList({today.addDays(-3).toString("yyyy-MM-dd"), "1.0 t", "900.0 kg", "0", "0.0 kg",
                                       "100.0 kg", ""}));
    QCOMPARE(s.dayRow(1), QStringList({today.addDays(-2).toString("yyyy-MM-dd"), "850.0 kg", "1.8 t", "1", "1.0 t",
                                       "150.0 kg", ""}));
    QCOMPARE(s.dayRow(3), QStringList({today.toString("yyyy-MM-dd"), "1.5 t", "1.5 t", "0", "0.0 kg", "100.0 kg", ""}));

    // The abnormal day of 2010003, red; the tank stays shown after a new query.
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {},
                      s.table()->visualItemRect(s.table()->item(2, 3)).center());
    const int last = s.page()->dayTable()->rowCount() - 1;
    QCOMPARE(s.dayRow(last).value(6), QStringLiteral("异常消耗"));
    QVERIFY(s.red(s.page()->dayTable(), last));
    QVERIFY(!s.red(s.page()->dayTable(), 0));
    s.page()->start_date()->setDate(today.addDays(-1));
    s.page()->queryButton()->click();
    QCOMPARE(s.page()->dayTitle()->text(), QStringLiteral("每日明细: 三号罐 (2010003)"));
    QCOMPARE(s.page()->dayTable()->rowCount(), 1);
}

void InventoryPageTest::aReversedRangeIsRefused()
{
    Station s;
    s.enter();
    BoxAnswers boxes;
    s.page()->start_date()->setDate(s.nowTime().date().addDays(1));
    s.page()->queryButton()->click();
    QCOMPARE(boxes.texts(), QStringList{"开始日期不能晚于结束日期"});
    QCOMPARE(s.table()->rowCount(), 4);
}

void InventoryPageTest::exportWritesTheRangeLastQueried()
{
    Station s;
    s.enter();
    s.page()->start_date()->setDate(s.nowTime().date().addDays(-1));
    s.page()->queryButton()->click();
    s.page()->start_date()->setDate(s.nowTime().date().addDays(-20)); // not queried
    BoxAnswers boxes;
    s.page()->exportButton()->click();
    const QString path = QFileInfo(s.exportPath()).path() + "/" + QFileInfo(s.exportPath()).completeBaseName() +
                         ".xlsx";
    QCOMPARE(boxes.texts(), QStringList{"已保存到桌面, 名称为:" + QFileInfo(path).fileName()});
    const test::TypedWorkbook book = test::readTyped(path);
    QVERIFY2(book.ok, qPrintable(book.error));
    QCOMPARE(book.sheets.size(), 2);
    QCOMPARE(book.sheets[0].rows.size(), 5);
    // Yesterday and today of 2010001, 2010002's and 2010003's yesterday.
    QCOMPARE(book.sheets[1].rows.size(), 1 + 2 + 1 + 1);
    QCOMPARE(book.sheets[0].rows[2].value(5), QStringLiteral("n:250|0.0")); // 2010001: 150 + 100 kg
}

QTEST_MAIN(InventoryPageTest)
#include "test_inventory.moc"
