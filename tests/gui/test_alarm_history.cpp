// The alarm history page: its layout, the cells and red marks, the stored
// search that paging and export use, entry through the navigation button,
// the pager at its edges, deletion, and failures that keep what is shown.
#include <QtTest>

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "HistoryRows.h"
#include "export/HistoryExport.h"
#include "support/XlsReadBack.h"
#include "support/TimeText.h"
#include "gui/AlarmHistory.h"
#include "gui/Main.h"
#include "gui/Page_Obj.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;

namespace {

const QString& kFormat = test::kTimeFormat;
const QColor kRed(255, 0, 0);
const QString kA = QStringLiteral("2010001"); // named 罐 001
const QString kB = QStringLiteral("2010002"); // named 罐 002

// A station whose queries and pickers share the fixture's clock.
struct Station : test::HistoryStation {
    explicit Station(const QSize& desktop = QSize(1366, 768), bool instruments = true)
        : HistoryStation(instruments ? QStringList{kA, kB} : QStringList{}, desktop)
    {
    }

    AlarmHistory* page() const { return main->alarm_history_ui(); }
    QTableWidget* table() const { return page()->table(); }
    QString cur() const { return page()->pager()->curPage()->text(); }
    QString total() const { return page()->pager()->totalPage()->text(); }
    QString text(int row, int col) const { return table()->item(row, col)->text(); }

    // The filter as the operator leaves it after pressing "取消" now.
    void searchFromNow() { page()->cancel_sub_btn(); }
    void search(const QString& text)
    {
        page()->search_input()->setText(text);
        page()->searchButton()->click();
    }
    void click(const QString& control) { page()->pager()->control(control)->click(); }
    QPushButton* deleteButton(int row) const { return qobject_cast<QPushButton*>(table()->cellWidget(row, 8)); }
    // Product ids of the rows shown.
    QStringList ids() const
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << text(r, 1);
        return out;
    }
    int errorCount() const { return f.errorLines().size(); }
    // Columns 0 to 7 of a shown row, as the export should write them.
    QStringList shownRow(int row) const
    {
        QStringList out;
        for (int c = 0; c < 8; ++c)
            out << text(row, c);
        return out;
    }
};

const QStringList kHeader{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量", "时间"};

QStringList repeated(const QString& text, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out;
}

} // namespace

class AlarmHistoryTest : public QObject {
    Q_OBJECT
private slots:
    // Exports land on a desktop of a home of the test's own.
    void initTestCase() { test::useTemporaryHome(m_home); }
    void layout_data();
    void layout();
    void rowContents_data();
    void rowContents();
    void newestFirstAndDeleteButtonsCarryIds();
    void pagingUsesTheStoredSearch();
    void enteringThePageResetsTheFilter();
    void searchMatchingNothingOrReversedRange();
    void deletion_data();
    void deletion();
    void deletingTheOnlyRowOfTheLastPage();
    void refusedDeletionKeepsTheTable();
    void failedQueryKeepsTableAndPage();
    void failedExportIsLoggedAndTold();
    void exportWritesTheStoredSearch();
    void exportOfNothingHoldsTheHeader();
    void exportPastAnXlsSheetIsAnXlsx();

private:
    QTemporaryDir m_home;
};

void AlarmHistoryTest::layout_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void AlarmHistoryTest::layout()
{
    QFETCH(QSize, desktop);
    Station s(desktop);
    AlarmHistory* page = s.page();
    QCOMPARE(s.main->stack()->widget(2), s.main->alarm_history());

    auto* bar = s.main->alarm_history()->findChild<QWidget*>(QStringLiteral("body_search"));
    QVERIFY(bar);
    QCOMPARE(bar->minimumSize(), QSize(desktop.width() - 50, 30));
    QCOMPARE(bar->maximumSize(), QSize(desktop.width() - 50, 30));
    QCOMPARE(page->search_input()->placeholderText(), QStringLiteral("支持设备名称、仪表ID号搜索"));
    for (QDateTimeEdit* picker : {page->start_date(), page->end_date()}) {
        QCOMPARE(picker->displayFormat(), kFormat);
        QVERIFY(picker->calendarPopup());
        QCOMPARE(picker->objectName(), QStringLiteral("select_date"));
    }
    // Built before the window had the test clock: one calendar month up to the build.
    QCOMPARE(page->start_date()->dateTime(), page->end_date()->dateTime().addMonths(-1));
    for (QPushButton* b : {page->searchButton(), page->cancelButton(), page->exportButton()}) {
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(b->styleSheet().contains(QStringLiteral("background: #1daac8")));
    }
    QCOMPARE(page->searchButton()->text(), QStringLiteral("搜索"));
    QCOMPARE(page->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(page->exportButton()->text(), QStringLiteral("导出数据"));

    QTableWidget* table = s.table();
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg",
                                   "时间", "操作"}));
    QCOMPARE(table->minimumSize(), QSize(desktop.width() - 50, 489));
    QCOMPARE(table->maximumSize(), QSize(desktop.width() - 50, 489));
    for (int c = 0; c < 9; ++c)
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(c),
                 c == 7 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(table->verticalHeader()->isHidden());

    // The first query ran with the pickers' range and an empty search, and stored them.
    QCOMPARE(page->search_data(), QString());
    QCOMPARE(page->start_time(), page->start_date()->dateTime().toString(kFormat));
    QCOMPARE(page->end_time(), page->end_date()->dateTime().toString(kFormat));
    QVERIFY(page->pager());
    QCOMPARE(s.cur(), QStringLiteral("1"));
    QCOMPARE(s.total(), QStringLiteral("共0页"));
    QVERIFY(page->pager()->parentWidget()->styleSheet().contains(QStringLiteral("#f0f0f0")));
}

void AlarmHistoryTest::rowContents_data()
{
    QTest::addColumn<bool>("realtimeRow");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QStringList>("texts"); // columns 0 to 6
    QTest::addColumn<QList<int>>("red");

    QTest::newRow("level high") << true << QVariantMap{{"percent", 91.0}, {"percent_status", 2}}
                                << QStringList{"罐 001", kA, "91.00", "120", "0.80", "-150.0", "935.8 kg"}
                                << QList<int>{2};
    QTest::newRow("pressure low, temperature 132")
        << true
        << QVariantMap{{"percent_status", 0}, {"pressure", 0.12}, {"pressure_status", 1}, {"temperature_status", 132}}
        << QStringList{"罐 001", kA, "50.00", "120", "0.12", "-", "935.8 kg"} << QList<int>{4, 5};
    QTest::newRow("level sensor fault") << true
                                        << QVariantMap{{"percent", -32768},
                                                       {"percent_status", 116},
                                                       {"liquid_height", -32768},
                                                       {"quality", -32768}}
                                        << QStringList{"罐 001", kA, "-", "-", "0.80", "-150.0", "-"} << QList<int>{2};
    QTest::newRow("status 4 is not red") << true
                                         << QVariantMap{{"percent_status", 4},
                                                        {"pressure_status", 4},
                                                        {"temperature_status", 2},
                                                        {"temperature", -120.5},
                                                        {"quality", 20475.0}}
                                         << QStringList{"罐 001", kA, "50.00", "120", "0.80", "-120.5", "20.5 t"}
                                         << QList<int>{5};
    QTest::newRow("instrument deleted") << false << QVariantMap{{"percent_status", 1}}
                                        << QStringList{"-", kA, "50.00", "120", "0.80", "-150.0", "935.8 kg"}
                                        << QList<int>{2};
}

void AlarmHistoryTest::rowContents()
{
    QFETCH(bool, realtimeRow);
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, red);

    Station s(QSize(1366, 768), false);
    if (realtimeRow)
        s.f.addInstrument(GuiFixture::normalInstrument(kA, s.now));
    test::addAlarm(*s.f.db, kA, s.now - 60, changes);
    s.searchFromNow();

    QCOMPARE(s.table()->rowCount(), 1);
    for (int c = 0; c < texts.size(); ++c) {
        QTableWidgetItem* item = s.table()->item(0, c);
        QCOMPARE(item->text(), texts.at(c));
        QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(item->foreground().color() == kRed, red.contains(c));
    }
    QCOMPARE(s.text(0, 7), QDateTime::fromSecsSinceEpoch(s.now - 60).toString(kFormat));
    QCOMPARE(s.deleteButton(0)->text(), QStringLiteral("删除"));
}

void AlarmHistoryTest::newestFirstAndDeleteButtonsCarryIds()
{
    Station s;
    const qlonglong older = test::addAlarm(*s.f.db, kA, s.now - 120);
    const qlonglong newer = test::addAlarm(*s.f.db, kB, s.now - 60);
    test::addReport(*s.f.db, kA, s.now - 30); // not an alarm record
    s.searchFromNow();
    QCOMPARE(s.ids(), (QStringList{kB, kA}));
    QCOMPARE(s.deleteButton(0)->property("record_id").toString(), QString::number(newer));
    QCOMPARE(s.deleteButton(1)->property("record_id").toString(), QString::number(older));
}

void AlarmHistoryTest::pagingUsesTheStoredSearch()
{
    Station s;
    for (int i = 0; i < 20; ++i) {
        test::addAlarm(*s.f.db, kA, s.now - 100 - i);
        test::addAlarm(*s.f.db, kB, s.now - 200 - i);
    }
    s.searchFromNow();
    QCOMPARE(s.total(), QStringLiteral("共3页"));
    s.search(QStringLiteral("罐 001"));
    QCOMPARE(s.total(), QStringLiteral("共2页"));
    QCOMPARE(s.page()->search_data(), QStringLiteral("罐 001"));

    // The operator changes the filter but does not search again.
    s.page()->search_input()->setText(kB);
    s.page()->start_date()->setDateTime(s.nowTime().addSecs(-150));
    s.click(QStringLiteral("下一页>"));
    QCOMPARE(s.cur(), QStringLiteral("2"));
    QCOMPARE(s.ids(), repeated(kA, 5));
    s.click(QStringLiteral("首页"));
    QCOMPARE(s.ids(), repeated(kA, 15));
    s.page()->pager()->skipPage()->setText(QStringLiteral("2"));
    s.click(QStringLiteral("确定"));
    QCOMPARE(s.ids(), repeated(kA, 5));
    QCOMPARE(s.page()->search_data(), QStringLiteral("罐 001"));

    // The product id matches too, and the search now takes the changed pickers.
    Page_Obj* before = s.page()->pager();
    s.page()->searchButton()->click();
    QVERIFY(s.page()->pager() != before);
    QCOMPARE(s.cur(), QStringLiteral("1"));
    QCOMPARE(s.ids(), QStringList());
    QCOMPARE(s.total(), QStringLiteral("共0页"));
    s.page()->start_date()->setDateTime(s.nowTime().addSecs(-210));
    s.page()->searchButton()->click();
    QCOMPARE(s.ids(), repeated(kB, 11));
}

void AlarmHistoryTest::enteringThePageResetsTheFilter()
{
    Station s;
    const QDateTime now = s.nowTime();
    // One calendar month back from the test clock's 14 November is 14 October (31 days).
    test::addAlarm(*s.f.db, kA, now.addMonths(-1).toSecsSinceEpoch() + 5);
    test::addAlarm(*s.f.db, kA, now.addMonths(-1).toSecsSinceEpoch() - 5);
    test::addAlarm(*s.f.db, kB, s.now - 10);
    s.searchFromNow();
    s.search(kB);
    QCOMPARE(s.ids(), QStringList{kB});

    Page_Obj* before = s.page()->pager();
    s.main->display(s.main->navigationButtons().at(2), 2);
    QCOMPARE(s.main->stack()->currentIndex(), 2);
    QCOMPARE(s.page()->search_input()->text(), QString());
    QCOMPARE(s.page()->start_date()->dateTime(), now.addMonths(-1));
    QCOMPARE(s.page()->end_date()->dateTime(), now);
    QCOMPARE(s.page()->search_data(), QString());
    QCOMPARE(s.page()->start_time(), now.addMonths(-1).toString(kFormat));
    QCOMPARE(s.page()->end_time(), now.toString(kFormat));
    QVERIFY(s.page()->pager() != before);
    QCOMPARE(s.cur(), QStringLiteral("1"));
    QCOMPARE(s.ids(), (QStringList{kB, kA}));
    QCOMPARE(s.total(), QStringLiteral("共1页"));
}

void AlarmHistoryTest::searchMatchingNothingOrReversedRange()
{
    Station s;
    test::addAlarm(*s.f.db, kA, s.now - 60);
    BoxAnswers boxes;
    for (int variant = 0; variant < 2; ++variant) {
        s.searchFromNow();
        if (variant == 0) {
            s.search(QStringLiteral("no such tank"));
        } else {
            s.page()->start_date()->setDateTime(s.nowTime().addSecs(10));
            s.page()->end_date()->setDateTime(s.nowTime().addSecs(-3600));
            s.page()->searchButton()->click();
        }
        QCOMPARE(s.table()->rowCount(), 0);
        QCOMPARE(s.total(), QStringLiteral("共0页"));
        QCOMPARE(s.cur(), QStringLiteral("1"));
        const int errors = s.errorCount();
        boxes.seen.clear();
        s.click(QStringLiteral("下一页>"));
        s.click(QStringLiteral("尾页"));
        QCOMPARE(s.cur(), QStringLiteral("0"));
        s.click(QStringLiteral("<上一页"));
        s.page()->pager()->skipPage()->setText(QStringLiteral("1"));
        s.click(QStringLiteral("确定"));
        QCOMPARE(boxes.texts(), (QStringList{"已经是最后一页了", "已经是第一页了", "跳转页码超出范围"}));
        QCOMPARE(boxes.seen.first().title, QStringLiteral("提示"));
        QVERIFY(boxes.seen.first().picture);
        QCOMPARE(s.table()->rowCount(), 0);
        QCOMPARE(s.cur(), QStringLiteral("0"));
        QCOMPARE(s.errorCount(), errors);
    }
}

void AlarmHistoryTest::deletion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("confirmed") << QStringLiteral("确定") << true;
    QTest::newRow("cancelled") << QStringLiteral("取消") << false;
}

void AlarmHistoryTest::deletion()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    Station s;
    const qlonglong kept = test::addAlarm(*s.f.db, kA, s.now - 120);
    const qlonglong victim = test::addAlarm(*s.f.db, kB, s.now - 60);
    s.searchFromNow();
    const int errors = s.errorCount();

    BoxAnswers boxes;
    boxes.press(answer);
    s.deleteButton(0)->click();

    QCOMPARE(boxes.seen.first().title, QStringLiteral("删除"));
    QCOMPARE(boxes.seen.first().text, QStringLiteral("确定要删除此设备吗?"));
    QCOMPARE(boxes.seen.first().buttons, (QStringList{"确定", "取消"}));
    QVERIFY(!boxes.seen.first().picture);
    const qlonglong left =
        s.f.db->scalar(QStringLiteral("SELECT count(*) FROM his_data WHERE id = ?"), {victim}).toLongLong();
    QCOMPARE(left, deleted ? 0 : 1);
    if (deleted) {
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.at(1).title, QStringLiteral("删除"));
        QCOMPARE(boxes.seen.at(1).text, QStringLiteral("删除成功"));
        QCOMPARE(s.ids(), QStringList{kA});
        QCOMPARE(s.deleteButton(0)->property("record_id").toString(), QString::number(kept));
        const QStringList lines = s.f.errorLines().mid(errors);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QString::number(victim)), qPrintable(lines.first()));
    } else {
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(s.ids(), (QStringList{kB, kA}));
        QCOMPARE(s.errorCount(), errors);
    }
}

void AlarmHistoryTest::deletingTheOnlyRowOfTheLastPage()
{
    Station s;
    for (int i = 0; i < 16; ++i)
        test::addAlarm(*s.f.db, i == 15 ? kB : kA, s.now - 100 - i);
    s.searchFromNow();
    QCOMPARE(s.total(), QStringLiteral("共2页"));
    s.click(QStringLiteral("尾页"));
    QCOMPARE(s.ids(), QStringList{kB});

    BoxAnswers boxes;
    Page_Obj* before = s.page()->pager();
    s.deleteButton(0)->click();
    QCOMPARE(boxes.texts(), (QStringList{"确定要删除此设备吗?", "删除成功"}));
    QVERIFY(s.page()->pager() != before);
    QCOMPARE(s.cur(), QStringLiteral("1"));
    QCOMPARE(s.total(), QStringLiteral("共1页"));
    QCOMPARE(s.ids(), repeated(kA, 15));
}

void AlarmHistoryTest::refusedDeletionKeepsTheTable()
{
    Station s;
    test::addAlarm(*s.f.db, kA, s.now - 60);
    s.searchFromNow();
    s.f.db->exec(
        QStringLiteral("CREATE TRIGGER keep_history BEFORE DELETE ON his_data BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    BoxAnswers boxes;
    Page_Obj* before = s.page()->pager();
    s.deleteButton(0)->click();
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(1).title, QStringLiteral("配置"));
    QCOMPARE(boxes.seen.at(1).text, QStringLiteral("删除失败"));
    QCOMPARE(s.ids(), QStringList{kA});
    QCOMPARE(s.page()->pager(), before);
}

void AlarmHistoryTest::failedQueryKeepsTableAndPage()
{
    Station s;
    for (int i = 0; i < 20; ++i)
        test::addAlarm(*s.f.db, kA, s.now - 100 - i);
    s.searchFromNow();
    s.f.db->exec(QStringLiteral("ALTER TABLE his_data RENAME TO his_data_away"));
    const int errors = s.errorCount();
    BoxAnswers boxes;
    s.click(QStringLiteral("下一页>"));
    QCOMPARE(s.cur(), QStringLiteral("1"));
    QCOMPARE(s.table()->rowCount(), 15);
    Page_Obj* before = s.page()->pager();
    s.search(QStringLiteral("罐"));
    QCOMPARE(s.page()->pager(), before);
    QCOMPARE(s.table()->rowCount(), 15);
    QVERIFY(s.errorCount() > errors);
    QVERIFY(boxes.seen.isEmpty());
}

void AlarmHistoryTest::failedExportIsLoggedAndTold()
{
    Station s;
    test::addAlarm(*s.f.db, kA, s.now - 60);
    s.searchFromNow();
    s.f.db->exec(QStringLiteral("ALTER TABLE his_data RENAME TO his_data_away"));
    const int errors = s.errorCount();
    BoxAnswers boxes;
    s.page()->exportButton()->click();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("消息"));
    QVERIFY2(boxes.seen.first().text.startsWith(QStringLiteral("导出失败")), qPrintable(boxes.seen.first().text));
    QCOMPARE(boxes.seen.first().buttons, QStringList{"确定"});
    const QStringList lines = s.f.errorLines().mid(errors);
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains("export failed"); }));
}

void AlarmHistoryTest::exportWritesTheStoredSearch()
{
    Station s;
    const QString unnamed = QStringLiteral("2010003");
    QVariantMap row = GuiFixture::normalInstrument(unnamed, s.now);
    row.remove(QStringLiteral("device_name"));
    s.f.addInstrument(row);
    test::addAlarm(*s.f.db, kA, s.now - 100, {{"percent", 91.25}, {"quality", 20475.0}});
    test::addAlarm(*s.f.db, unnamed, s.now - 200, {{"percent_status", 0}, {"pressure_status", 2}, {"pressure", 1.75}});
    test::addAlarm(*s.f.db, QStringLiteral("2010777"), s.now - 300, // instrument deleted since
                   {{"percent_status", 116}, {"temperature_status", 132}});
    test::addAlarm(*s.f.db, kB, s.now - 5000); // outside the search below
    s.searchFromNow();
    s.page()->start_date()->setDateTime(s.nowTime().addSecs(-1000));
    s.page()->searchButton()->click();
    QCOMPARE(s.table()->rowCount(), 3);

    // Changed but not searched: the export still takes the stored search.
    s.page()->search_input()->setText(kB);
    s.page()->start_date()->setDateTime(s.nowTime().addDays(-20));
    const QString path = s.exportPath();
    BoxAnswers boxes;
    s.page()->exportButton()->click();

    QCOMPARE(boxes.seen.size(), 1);
    const test::SeenBox& box = boxes.seen.first();
    QCOMPARE(box.title, QStringLiteral("消息"));
    QCOMPARE(box.text, QStringLiteral("已保存到桌面, 名称为:") + QFileInfo(path).fileName());
    QVERIFY(box.picture);
    QVERIFY(box.flags & Qt::WindowStaysOnTopHint);
    QCOMPARE(box.buttons, QStringList{"确定"});

    const test::SheetReadBack book = test::readWithFreexl(path);
    QVERIFY2(book.opened, qPrintable(book.error));
    QCOMPARE(book.problems, QStringList());
    QCOMPARE(book.sheetNames, QStringList{"Sheet1"});
    QCOMPARE(book.rows.size(), 4);
    QCOMPARE(book.rows.at(0), kHeader);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(book.rows.at(r + 1), s.shownRow(r));
    QCOMPARE(book.rows.at(1).at(6), QStringLiteral("20.5 t"));
    QCOMPARE(book.rows.at(2).at(0), QStringLiteral("-")); // no name
    QCOMPARE(book.rows.at(3).at(0), QStringLiteral("-")); // deleted
    QCOMPARE(book.rows.at(3).at(2), QStringLiteral("-"));
    QVERIFY(QDir(QFileInfo(path).path()).entryList(QDir::Files).size() == 1); // no temporary left
}

void AlarmHistoryTest::exportOfNothingHoldsTheHeader()
{
    Station s;
    // A Chinese desktop: the XDG desktop directory, created on the first export.
    const QString desktop = m_home.path() + QStringLiteral("/桌面");
    QFile dirs(m_home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n");
    dirs.close();
    s.searchFromNow();
    s.search(QStringLiteral("no such tank"));
    BoxAnswers boxes;
    s.page()->exportButton()->click();
    QFile::remove(dirs.fileName());

    const QString path = desktop + QLatin1Char('/') +
                         HistoryExport::timestampFileName(QDateTime::fromMSecsSinceEpoch(s.f.clock.nowMs()));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已保存到桌面, 名称为:") + QFileInfo(path).fileName()});
    const test::SheetReadBack book = test::readWithFreexl(path);
    QVERIFY2(book.opened, qPrintable(book.error));
    QCOMPARE(book.problems, QStringList());
    QCOMPARE(book.rows, QVector<QStringList>{kHeader});
}

// A month of alarms of a large site: more records than an .xls sheet holds
// go to an .xlsx, which the success box names (until this version the export
// was refused).
void AlarmHistoryTest::exportPastAnXlsSheetIsAnXlsx()
{
    Station s;
    s.f.db->addAlarmRows(kA, 65536, s.now - 60);
    s.searchFromNow();
    const QString xls = s.exportPath();
    const QString path = QFileInfo(xls).path() + QLatin1Char('/') + QFileInfo(xls).completeBaseName() +
                         QStringLiteral(".xlsx");
    QFile::remove(xls); // an earlier test's, of the same fixed time
    BoxAnswers boxes;
    s.page()->exportButton()->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已保存到桌面, 名称为:") + QFileInfo(path).fileName()});
    QVERIFY(!QFile::exists(xls));
    const test::WorkbookReadBack book = test::readWithOpenpyxl(path);
    QVERIFY2(book.opened, qPrintable(book.error));
    QCOMPARE(book.problems, QStringList());
    const QVector<QStringList> rows = book.sheets.value(0);
    QCOMPARE(rows.size(), 65537);
    QCOMPARE(rows.at(0), kHeader);
    QCOMPARE(rows.at(1), s.shownRow(0));
    QFile::remove(path);
}

QTEST_MAIN(AlarmHistoryTest)
#include "test_alarm_history.moc"
