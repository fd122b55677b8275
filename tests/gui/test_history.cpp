// The device history window: geometry and title bar, the first load on the
// query's 30 days against "查询" on the pickers' calendar month, page moves
// that read the pickers anew, an instrument without reports or without a
// live row, and the card's history button opening it.
#include <QtTest>

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "HistoryRows.h"
#include "support/XlsReadBack.h"
#include "support/TimeText.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/MonitorCard.h"
#include "gui/Page_Obj.h"
#include "storage/StorageClock.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;

namespace {

const QString& kFormat = test::kTimeFormat;
const QString kPid = QStringLiteral("2010001");
constexpr qint64 kDay = 86400;

struct Station : test::HistoryStation {
    explicit Station(const QSize& desktop = QSize(1366, 768)) : HistoryStation({kPid}, desktop) {}
};

// clang-format off
QString cur(const History& w) { return w.pager()->curPage()->text(); }
QString total(const History& w) { return w.pager()->totalPage()->text(); }
void click(const History& w, const QString& control) { w.pager()->control(control)->click(); }
// clang-format on

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::useTemporaryHome(m_home); }
    void windowLayout_data();
    void windowLayout();
    void rowContents();
    void firstLoadCoversThirtyDaysSearchOneMonth();
    void pageMovesReadThePickersAnew();
    void cancelResetsThePickers();
    void instrumentWithoutReports();
    void instrumentWithoutLiveRow();
    void cardButtonOpensTheWindow();
    void failedExportIsLoggedAndTold();
    void exportTakesThePickersNow();

private:
    QTemporaryDir m_home;
};

void HistoryTest::windowLayout_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownName");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QStringLiteral("东区 1 号储罐")
                               << QStringLiteral("东区 1 号储罐");
    QTest::newRow("1366x768, no name") << QSize(1366, 768) << QString() << QStringLiteral("-");
}

void HistoryTest::windowLayout()
{
    QFETCH(QSize, desktop);
    QFETCH(QString, name);
    QFETCH(QString, shownName);
    Station s(desktop);
    s.f.db->query(QStringLiteral("UPDATE realtime_data SET device_name = ?"), {name.isNull() ? QVariant() : name});

    History w(s.main->context(), kPid, s.main);
    QCOMPARE(w.geometry(), QRect(0, 160, desktop.width(), desktop.height() - 200));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.styleSheet().contains(QStringLiteral("body_table_block")));
    QCOMPARE(w.idLabel()->text(), QStringLiteral("ID: ") + kPid);
    QCOMPARE(w.nameLabel()->text(), shownName);
    QVERIFY(w.closeButton()->text().isEmpty());
    QVERIFY(!w.closeButton()->icon().isNull());

    for (QDateTimeEdit* picker : {w.start_date(), w.end_date()}) {
        QCOMPARE(picker->displayFormat(), kFormat);
        QVERIFY(picker->calendarPopup());
        QCOMPARE(picker->objectName(), QStringLiteral("select_date"));
    }
    QCOMPARE(w.start_date()->dateTime(), s.nowTime().addMonths(-1));
    QCOMPARE(w.end_date()->dateTime(), s.nowTime());
    QCOMPARE(w.searchButton()->text(), QStringLiteral("查询"));
    QCOMPARE(w.cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(w.exportButton()->text(), QStringLiteral("导出"));

    QTableWidget* table = w.table();
    QCOMPARE(table->objectName(), QStringLiteral("body_table_block"));
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);
    }
    QCOMPARE(headers, (QStringList{"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"}));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(table->verticalHeader()->isHidden());

    // The close button accepts; Escape rejects. Either way the dialog ends.
    w.show();
    QVERIFY(w.isVisible());
    w.closeButton()->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void HistoryTest::rowContents()
{
    Station s;
    test::addReport(*s.f.db, kPid, s.now - 120,
                    {{"percent", 62.5},
                     {"pressure", 1.72},
                     {"pressure_status", 2},
                     {"temperature", 25.0},
                     {"temperature_status", 132},
                     {"quality", 14062.5},
                     {"liquid_height", 188}});
    test::addReport(*s.f.db, kPid, s.now - 60,
                    {{"percent", -32768}, {"percent_status", 116}, {"liquid_height", -32768}, {"quality", 999.96}});
    History w(s.main->context(), kPid, s.main);
    QTableWidget* t = w.table();
    QCOMPARE(t->rowCount(), 2);
    const QStringList rows[] = {
        {"-", "-", "0.80", "-150.0", "-", QDateTime::fromSecsSinceEpoch(s.now - 60).toString(kFormat)},
        {"62.50", "188", "1.72", "-", "14.1 t", QDateTime::fromSecsSinceEpoch(s.now - 120).toString(kFormat)},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(t->item(r, c)->text(), rows[r].at(c));
            QCOMPARE(t->item(r, c)->textAlignment(), int(Qt::AlignCenter));
            // No colouring here, alarm or not.
            QVERIFY(!t->item(r, c)->data(Qt::ForegroundRole).isValid());
        }
}

void HistoryTest::firstLoadCoversThirtyDaysSearchOneMonth()
{
    Station s;
    for (int i = 0; i < 15; ++i)
        test::addReport(*s.f.db, kPid, s.now - i * kDay);
    // Inside the calendar month (31 days back from 14 November), outside 30 days.
    test::addReport(*s.f.db, kPid, s.now - 30 * kDay - kDay / 2);
    test::addReport(*s.f.db, "2010999", s.now - 60); // another instrument

    History w(s.main->context(), kPid, s.main);
    QCOMPARE(w.table()->rowCount(), 15);
    QCOMPARE(total(w), QStringLiteral("共1页"));
    QCOMPARE(w.start_time(), QString());

    Page_Obj* first = w.pager();
    w.searchButton()->click();
    QVERIFY(w.pager() != first);
    QCOMPARE(total(w), QStringLiteral("共2页"));
    QCOMPARE(cur(w), QStringLiteral("1"));
    QCOMPARE(w.start_time(), s.nowTime().addMonths(-1).toString(kFormat));
    QCOMPARE(w.end_time(), s.nowTime().toString(kFormat));
    click(w, QStringLiteral("下一页>"));
    QCOMPARE(w.table()->rowCount(), 1);
    QCOMPARE(w.table()->item(0, 5)->text(),
             QDateTime::fromSecsSinceEpoch(s.now - 30 * kDay - kDay / 2).toString(kFormat));
}

void HistoryTest::pageMovesReadThePickersAnew()
{
    Station s;
    for (int i = 0; i < 40; ++i)
        test::addReport(*s.f.db, kPid, s.now - i * 3600);
    History w(s.main->context(), kPid, s.main);
    w.searchButton()->click();
    QCOMPARE(total(w), QStringLiteral("共3页"));

    // Only the last 20 hours, without "查询": pages of the new range, the old total.
    w.start_date()->setDateTime(s.nowTime().addSecs(-20 * 3600 + 1));
    click(w, QStringLiteral("下一页>"));
    QCOMPARE(cur(w), QStringLiteral("2"));
    QCOMPARE(w.table()->rowCount(), 5);
    QCOMPARE(w.start_time(), s.nowTime().addSecs(-20 * 3600 + 1).toString(kFormat));
    QCOMPARE(total(w), QStringLiteral("共3页"));
    click(w, QStringLiteral("下一页>"));
    QCOMPARE(cur(w), QStringLiteral("3"));
    QCOMPARE(w.table()->rowCount(), 0);

    BoxAnswers boxes;
    click(w, QStringLiteral("下一页>"));
    QCOMPARE(boxes.texts(), QStringList{"已经是最后一页了"});
    w.pager()->skipPage()->setText(QStringLiteral("x"));
    const int errors = s.f.errorLines().size();
    click(w, QStringLiteral("确定"));
    QCOMPARE(s.f.errorLines().size(), errors + 1);
    QCOMPARE(cur(w), QStringLiteral("3"));
}

void HistoryTest::cancelResetsThePickers()
{
    Station s;
    History w(s.main->context(), kPid, s.main);
    w.start_date()->setDateTime(s.nowTime().addDays(-3));
    w.end_date()->setDateTime(s.nowTime().addDays(-2));
    s.f.clock.advanceSeconds(90);
    Page_Obj* before = w.pager();
    w.cancelButton()->click();
    QCOMPARE(w.start_date()->dateTime(), s.nowTime().addSecs(90).addMonths(-1));
    QCOMPARE(w.end_date()->dateTime(), s.nowTime().addSecs(90));
    QCOMPARE(w.end_time(), s.nowTime().addSecs(90).toString(kFormat));
    QVERIFY(w.pager() != before);
}

void HistoryTest::instrumentWithoutReports()
{
    Station s;
    History w(s.main->context(), kPid, s.main);
    QCOMPARE(w.table()->rowCount(), 0);
    QCOMPARE(total(w), QStringLiteral("共0页"));
    BoxAnswers boxes;
    click(w, QStringLiteral("下一页>"));
    click(w, QStringLiteral("尾页"));
    QCOMPARE(boxes.texts(), QStringList{"已经是最后一页了"});
    QCOMPARE(cur(w), QStringLiteral("0"));
    QCOMPARE(w.table()->rowCount(), 0);
}

void HistoryTest::instrumentWithoutLiveRow()
{
    Station s;
    test::addReport(*s.f.db, "2010777", s.now - 60);
    const int errors = s.f.errorLines().size();
    History w(s.main->context(), QStringLiteral("2010777"), s.main);
    QCOMPARE(w.table()->rowCount(), 0);
    QCOMPARE(w.nameLabel()->text(), QStringLiteral("-"));
    QVERIFY(s.f.errorLines().size() > errors);
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Rejected));
}

void HistoryTest::cardButtonOpensTheWindow()
{
    Station s(QSize(1920, 1080));
    test::addReport(*s.f.db, kPid, s.now - 60);
    s.main->monitor_ui()->update_data();
    MonitorCard* card = s.main->monitor_ui()->card(kPid);
    QVERIFY(card);
    card->build();
    auto* historyButton = card->findChild<QPushButton*>(QStringLiteral("history_btn"));
    QVERIFY(historyButton);

    QStringList opened;
    History::setRunner([&](History& w) {
        opened << w.productId();
        QVERIFY(w.parentWidget() == s.main);
        QCOMPARE(w.table()->rowCount(), 1);
    });
    historyButton->click();
    History::setRunner({});
    QCOMPARE(opened, QStringList{kPid});
}

void HistoryTest::failedExportIsLoggedAndTold()
{
    Station s;
    History w(s.main->context(), kPid, s.main);
    s.f.db->exec(QStringLiteral("ALTER TABLE his_data RENAME TO his_data_away"));
    const int errors = s.f.errorLines().size();
    BoxAnswers boxes;
    w.exportButton()->click();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("消息"));
    QVERIFY(boxes.seen.first().text.startsWith(QStringLiteral("导出失败")));
    QVERIFY(s.f.errorLines().size() > errors);
}

void HistoryTest::exportTakesThePickersNow()
{
    Station s;
    s.f.db->query(QStringLiteral("UPDATE realtime_data SET device_name = NULL"));
    for (int i = 0; i < 3; ++i)
        test::addReport(*s.f.db, kPid, s.now - 3600 * (i + 1), {{"percent", 40.0 + i}, {"quality", 999.96}});
    test::addReport(*s.f.db, kPid, s.now - 10 * kDay, {{"percent_status", 116}});
    test::addReport(*s.f.db, kPid, s.now - 11 * kDay);
    History w(s.main->context(), kPid, s.main);
    w.searchButton()->click();
    QCOMPARE(w.table()->rowCount(), 5);

    // Only the last two days, without "查询".
    w.start_date()->setDateTime(s.nowTime().addDays(-2));
    const QString path = s.exportPath();
    BoxAnswers boxes;
    w.exportButton()->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已保存到桌面, 名称为:") + QFileInfo(path).fileName()});
    QCOMPARE(w.start_time(), s.nowTime().addDays(-2).toString(kFormat));

    const test::SheetReadBack book = test::readWithFreexl(path);
    QVERIFY2(book.opened, qPrintable(book.error));
    QCOMPARE(book.problems, QStringList());
    QCOMPARE(book.sheetNames, QStringList{"Sheet1"});
    QCOMPARE(book.rows.size(), 4);
    QCOMPARE(book.rows.at(0),
             (QStringList{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"}));
    for (int r = 0; r < 3; ++r) {
        QStringList shown{QString(), kPid}; // no name: a blank cell
        for (int c = 0; c < 6; ++c)
            shown << w.table()->item(r, c)->text();
        QCOMPARE(book.rows.at(r + 1), shown);
    }
    QCOMPARE(book.rows.at(1).at(6), QStringLiteral("1000.0 kg"));
}

QTEST_MAIN(HistoryTest)
#include "test_history.moc"
