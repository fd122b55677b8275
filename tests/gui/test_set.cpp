// The instrument configuration page: the table built from the catalogue, the
// current-value and editor rules, queueing and withdrawing, and catalogues
// that hold rows the page cannot show.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "gui/Main.h"
#include "gui/Set.h"
#include "gui/SysSwitchCheckbox.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;

namespace {

const QString kInvalid = QStringLiteral("下发配置值无效请确认");
const QString kAsk = QStringLiteral("确定要下发此配置吗?");

void addCatalogueRow(GuiFixture& f, const QString& uri, const QString& colName, const QString& format,
                     const QString& defaultVal, int sort)
{
    f.db->query(
        "INSERT INTO sysinfo_coap (uri, col_name, value_format, info, default_val, param_type, is_show, "
        "sort) VALUES (?, ?, ?, ?, ?, '配置', 1, ?)",
        {uri, colName, format, QStringLiteral("参数 %1").arg(uri), defaultVal, sort});
}

QVariantMap device(const QString& pid)
{
    return {{"product_id", pid}, {"device_name", QStringLiteral("罐 %1").arg(pid.right(2))}, {"media", 0}};
}

// Text of column 1 of the row of `colName`; a widget cell gives "<widget>".
QString currentText(Set* page, const QString& colName)
{
    const int row = page->rowOf(colName);
    if (row < 0)
        return QStringLiteral("<no row>");
    if (page->table()->cellWidget(row, 1))
        return QStringLiteral("<widget>");
    QTableWidgetItem* item = page->table()->item(row, 1);
    return item ? item->text() : QStringLiteral("<no item>");
}

template <typename T>
T* editor(Set* page, const QString& colName)
{
    return qobject_cast<T*>(page->table()->cellWidget(page->rowOf(colName), 2));
}

QPushButton* okButton(Set* page, const QString& colName)
{
    return qobject_cast<QPushButton*>(page->table()->cellWidget(page->rowOf(colName), 3));
}

QPushButton* cancelButton(Set* page, const QString& colName)
{
    return qobject_cast<QPushButton*>(page->table()->cellWidget(page->rowOf(colName), 4));
}

QStringList checkedBoxes(const sysSwitchCheckbox* group)
{
    QStringList out;
    for (const QCheckBox* box : group->boxes())
        if (box->isChecked())
            out << box->text();
    return out;
}

// Types `input` into a row's editor: the text of a line entry, the option
// text of a drop-down, the labels of the boxes to check ("|" between them).
void enter(QWidget* edit, const QString& input)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(input);
    } else if (auto* combo = qobject_cast<QComboBox*>(edit)) {
        combo->setCurrentIndex(combo->findText(input));
    } else if (auto* group = qobject_cast<sysSwitchCheckbox*>(edit)) {
        for (QCheckBox* box : group->boxes())
            box->setChecked(input.split('|').contains(box->text()));
    }
}

QString pending(GuiFixture& f, const QString& colName)
{
    return f.db->scalar("SELECT val FROM device_config_log WHERE col_name = ? AND status = '1'", {colName}).toString();
}

} // namespace

class SetTest : public QObject {
    Q_OBJECT
private slots:
    void noInstrumentLeavesThePageBlankUntilOneReports();
    void tableFollowsTheShippedCatalogue();
    void currentValues_data();
    void currentValues();
    void editorsShowWhatIsPending();
    void bitSwitchSums_data();
    void bitSwitchSums();
    void queueing_data();
    void queueing();
    void withdrawing();
    void clickedInstrumentIsShownAndEntryShowsTheFirstAgain();
    void craftedCatalogue_data();
    void craftedCatalogue();
    void confirmationNamesWhatIsSent_data();
    void confirmationNamesWhatIsSent();
    void wheelScrollsPastUnfocusedEditors();
    void currentValuesInTheNormalTextColour();
};

void SetTest::noInstrumentLeavesThePageBlankUntilOneReports()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    Main* w = f.main(QSize(1920, 1080));
    w->show();
    Set* page = w->set_ui();
    QCOMPARE(page->deviceList()->count(), 0);
    QCOMPARE(page->table()->rowCount(), 0);
    QVERIFY(w->set()->layout() == nullptr);

    f.addInstrument(device("2051"));
    w->display(w->navigationButtons().at(4), 4);
    QCOMPARE(page->deviceList()->count(), 1);
    QVERIFY(w->set()->layout() != nullptr);
    QVERIFY(page->table()->rowCount() > 40);
    QCOMPARE(page->currentProductId(), QStringLiteral("2051"));
    // On screen with its rows, the first time and when entered again.
    for (int entry = 0; entry < 2; ++entry) {
        QVERIFY(page->table()->isVisible());
        QVERIFY(okButton(page, "nominal_volume")->isVisible());
        w->display(w->navigationButtons().at(4), 4);
    }

    // Deleted from the tank list: nothing of it stays on the page.
    f.db->exec("DELETE FROM realtime_data");
    w->display(w->navigationButtons().at(4), 4);
    QCOMPARE(page->deviceList()->count(), 0);
    QCOMPARE(page->table()->rowCount(), 0);
    QVERIFY(page->currentProductId().isEmpty());
}

void SetTest::tableFollowsTheShippedCatalogue()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2051"));
    for (const QSize& screen : {QSize(1920, 1080), QSize(1440, 900)}) {
        f.destroyMain();
        Main* w = f.main(screen);
        QTableWidget* table = w->set_ui()->table();
        const int shown = f.db->scalar(
                                  "SELECT count(*) FROM sysinfo_coap WHERE param_type IN ('配置', '固定') "
                                  "AND col_name IS NOT NULL AND is_show = 1")
                              .toInt();
        QCOMPARE(table->rowCount(), shown);
        QCOMPARE(table->objectName(), QStringLiteral("body_table_block"));
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"配置项", "当前值", "待生效", " ", " "}));
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(w->set_ui()->deviceList()->objectName(), QStringLiteral("deviceNameList"));
        QCOMPARE(w->set_ui()->deviceList()->width(), 200);
        // Ordered by sort: the restart first, the bit switches last.
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(0, 0))->text(), QStringLiteral("重启仪表"));
        QCOMPARE(w->set_ui()->rowOf("sys_switch"), shown - 1);
        QCOMPARE(table->rowHeight(shown - 1), 180);
        QCOMPARE(table->rowHeight(shown - 2), screen.width() < 1600 ? 90 : 50);
        QCOMPARE(table->rowHeight(1), 50);
        // Every row was built.
        for (int row = 0; row < shown; ++row)
            QVERIFY2(table->cellWidget(row, 3) && table->cellWidget(row, 4), qPrintable(QString::number(row)));
    }
    QCOMPARE(f.errorLines().size(), 0);
}

void SetTest::currentValues_data()
{
    QTest::addColumn<QString>("colName");
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    QTest::newRow("interval 90 s is 1 min") << "dataup_interval" << QVariantMap{{"dataup_interval", 90}} << 1920 << "1";
    QTest::newRow("interval absent") << "dataup_interval" << QVariantMap{} << 1920 << "";
    QTest::newRow("restart") << "restart" << QVariantMap{} << 1920 << "";
    QTest::newRow("d3 wide") << "diffpressure_d3" << QVariantMap{{"diffpressure_d3", "1,2,3,4,5"}} << 1920
                             << "1,2,3,4,5";
    QTest::newRow("d3 narrow") << "diffpressure_d3" << QVariantMap{{"diffpressure_d3", "1,2,3,4,5"}} << 1440
                               << "1,\r\n2,\r\n3,\r\n4,\r\n5";
    QTest::newRow("d3 absent") << "diffpressure_d3" << QVariantMap{} << 1440 << "-";
    QTest::newRow("density, medium 0") << "user_density" << QVariantMap{{"user_density", 0.45}, {"media", 0}} << 1920
                                       << "-";
    QTest::newRow("density, user medium")
        << "user_density" << QVariantMap{{"user_density", 0.45}, {"media", 6}} << 1920 << "0.45";
    QTest::newRow("density, LPG, absent") << "user_density" << QVariantMap{{"media", 9}} << 1920 << "-";
    QTest::newRow("option text") << "report_punctually" << QVariantMap{{"report_punctually", 1}} << 1920 << "开";
    QTest::newRow("medium option") << "media" << QVariantMap{{"media", 9}} << 1920 << "LPG";
    QTest::newRow("code without option") << "report_punctually" << QVariantMap{{"report_punctually", 5}} << 1920 << "-";
    QTest::newRow("option absent") << "vessel_type" << QVariantMap{{"vessel_type", QVariant()}} << 1920 << "-";
    QTest::newRow("plain value") << "nominal_volume" << QVariantMap{{"nominal_volume", 10000}} << 1920 << "10000";
    QTest::newRow("plain float") << "pressure_stand_full" << QVariantMap{{"pressure_stand_full", 2.5}} << 1920 << "2.5";
    QTest::newRow("plain absent") << "nominal_volume" << QVariantMap{} << 1920 << "-";
    QTest::newRow("bit switches") << "sys_switch" << QVariantMap{{"sys_switch", 5}} << 1920 << "<widget>";
}

void SetTest::currentValues()
{
    QFETCH(QString, colName);
    QFETCH(QVariantMap, columns);
    QFETCH(int, width);
    QFETCH(QString, shown);
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    QVariantMap row = device("2061");
    for (auto it = columns.begin(); it != columns.end(); ++it)
        row.insert(it.key(), it.value());
    f.addInstrument(row);
    Set* page = f.main(QSize(width, 900))->set_ui();
    QCOMPARE(currentText(page, colName), shown);
    if (QTableWidgetItem* item = page->table()->item(page->rowOf(colName), 1)) {
        QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
        QVERIFY(!(item->flags() & Qt::ItemIsEnabled));
        QVERIFY(!(item->flags() & Qt::ItemIsEditable));
    }
    if (colName == QLatin1String("sys_switch")) {
        auto* group = qobject_cast<sysSwitchCheckbox*>(page->table()->cellWidget(page->rowOf(colName), 1));
        QVERIFY(group);
        QCOMPARE(checkedBoxes(group), (QStringList{"GPS定位", "压力测量"}));
        for (const QCheckBox* box : group->boxes())
            QVERIFY(!box->isEnabled());
    }
}

void SetTest::editorsShowWhatIsPending()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2071"));
    f.db->exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
        "creator_id) VALUES "
        "(0, '2071', 's0', 'dataup_interval', '300', '1', 1, 0),"
        "(0, '2071', 's0', 'dataup_interval', '600', '1', 2, 0),"
        "(0, '2071', 'm0', 'media', '9', '1', 3, 0),"
        "(0, '2071', 's8', 'sys_switch', '6', '1', 4, 0),"
        "(0, '2071', 'v1', 'nominal_volume', '5000', '7', 5, 0),"
        "(0, '2072', 'v2', 'vessel_diameter', '1900', '1', 6, 0)");
    Set* page = f.main(QSize(1920, 1080))->set_ui();

    QLineEdit* interval = editor<QLineEdit>(page, "dataup_interval");
    QCOMPARE(interval->text(), QStringLiteral("10")); // the last pending, in minutes
    QCOMPARE(interval->objectName(), QStringLiteral("dataup_interval"));
    QComboBox* media = editor<QComboBox>(page, "media");
    QCOMPARE(media->itemText(0), QStringLiteral("请选择"));
    QCOMPARE(media->count(), 11);
    QCOMPARE(media->currentIndex(), 10);
    QCOMPARE(media->currentText(), QStringLiteral("LPG"));
    QCOMPARE(editor<QComboBox>(page, "vessel_type")->currentIndex(), 0);
    auto* bits = editor<sysSwitchCheckbox>(page, "sys_switch");
    QCOMPARE(checkedBoxes(bits), (QStringList{"温度测量", "压力测量"}));
    for (const QCheckBox* box : bits->boxes())
        QVERIFY(box->isEnabled());
    QVERIFY(editor<QLineEdit>(page, "nominal_volume")->text().isEmpty());  // cancelled is not pending
    QVERIFY(editor<QLineEdit>(page, "vessel_diameter")->text().isEmpty()); // another instrument's
    QVERIFY(!editor<QLineEdit>(page, "restart")->isEnabled());
    // Calibration of a differential-pressure sensor the instrument has not reported.
    QVERIFY(!editor<QLineEdit>(page, "diffpressure_stand")->isEnabled());
    QVERIFY(!editor<QLineEdit>(page, "diffpressure_d3")->isEnabled());
    QVERIFY(editor<QLineEdit>(page, "nominal_volume")->isEnabled());
}

void SetTest::bitSwitchSums_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("errorLines");
    QTest::newRow("none") << "{'a':1,'b':2,'c':4}" << qint64(0) << qint64(0) << 3 << 0;
    QTest::newRow("some") << "{'a':1,'b':2,'c':4}" << qint64(5) << qint64(5) << 3 << 0;
    QTest::newRow("bits outside the record are dropped") << "{'a':1,'b':2}" << qint64(0xFF) << qint64(3) << 2 << 0;
    QTest::newRow("high bit") << "{'x':1,'y':2147483648}" << qint64(2147483649LL) << qint64(2147483649LL) << 2 << 0;
    QTest::newRow("unreadable record") << "{'a':1," << qint64(1) << qint64(0) << 0 << 1;
    QTest::newRow("not a record") << "[1, 2]" << qint64(1) << qint64(0) << 0 << 1;
    QTest::newRow("sum before a fault") << "{'a':1,'b':'two','c':4}" << qint64(7) << qint64(1) << 1 << 1;
}

void SetTest::bitSwitchSums()
{
    QFETCH(QString, record);
    QFETCH(qint64, shown);
    QFETCH(qint64, total);
    QFETCH(int, boxes);
    QFETCH(int, errorLines);
    GuiFixture f;
    sysSwitchCheckbox group(record, shown, true, f.log.get());
    QCOMPARE(group.boxes().size(), boxes);
    QCOMPARE(group.getTotalVal(), total);
    QCOMPARE(f.errorLines().size(), errorLines);
}

void SetTest::queueing_data()
{
    QTest::addColumn<QString>("colName");
    QTest::addColumn<QString>("input"); // typed text, option text, or checked box labels ("|")
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("queued"); // pending text afterwards, empty for none
    QTest::addColumn<int>("errorLines");
    const QStringList ok{"确定"};
    QTest::newRow("interval in minutes") << "dataup_interval"
                                         << "5" << ok << QStringList{kAsk, "下发配置成功"} << "300" << 0;
    QTest::newRow("interval not a whole number") << "dataup_interval"
                                                 << "5.5" << ok << QStringList{} << "" << 1;
    QTest::newRow("interval too long for the field") << "dataup_interval"
                                                     << "2000" << ok << QStringList{kInvalid} << "" << 1;
    QTest::newRow("empty entry") << "nominal_volume"
                                 << "" << ok << QStringList{kInvalid} << "" << 0;
    QTest::newRow("not a number") << "vessel_diameter"
                                  << "abc" << ok << QStringList{kInvalid} << "" << 1;
    QTest::newRow("wide value") << "vessel_diameter"
                                << "70000" << ok << QStringList{kAsk, "下发配置成功"} << "70000" << 0;
    QTest::newRow("float as reported") << "user_density"
                                       << "0.450" << ok << QStringList{kAsk, "下发配置成功"} << "0.45" << 0;
    QTest::newRow("list with a wrong count") << "pressure_stand"
                                             << "1,2" << ok << QStringList{kInvalid} << "" << 1;
    QTest::newRow("option left unchosen") << "report_punctually"
                                          << "请选择" << ok << QStringList{kInvalid} << "" << 0;
    QTest::newRow("option chosen") << "media"
                                   << "LPG" << ok << QStringList{kAsk, "下发配置成功"} << "9" << 0;
    QTest::newRow("no switch is a value") << "sys_switch"
                                          << "" << ok << QStringList{kAsk, "下发配置成功"} << "0" << 0;
    QTest::newRow("switches summed") << "sys_switch"
                                     << "GPS定位|液位测量" << ok << QStringList{kAsk, "下发配置成功"} << "9" << 0;
    QTest::newRow("restart although disabled") << "restart"
                                               << "" << ok << QStringList{kAsk, "下发配置成功"} << "01" << 0;
    QTest::newRow("not confirmed") << "nominal_volume"
                                   << "500" << QStringList{"取消"} << QStringList{kAsk} << "" << 0;
    QTest::newRow("fixed text has no encoding") << "version"
                                                << "1.0" << ok << QStringList{kInvalid} << "" << 1;
}

void SetTest::queueing()
{
    QFETCH(QString, colName);
    QFETCH(QString, input);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, queued);
    QFETCH(int, errorLines);
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2081"));
    Set* page = f.main(QSize(1920, 1080))->set_ui();
    QWidget* edit = page->table()->cellWidget(page->rowOf(colName), 2);
    QVERIFY(edit);
    enter(edit, input);
    BoxAnswers recorder(answers);
    const int linesBefore = f.errorLines().size();
    okButton(page, colName)->click();
    QCOMPARE(recorder.texts(), boxes);
    for (const auto& box : recorder.seen)
        QCOMPARE(box.title, QStringLiteral("下发配置"));
    QCOMPARE(pending(f, colName), queued);
    QCOMPARE(f.errorLines().size() - linesBefore, errorLines);
    if (!queued.isEmpty()) {
        const Record entry = f.db->query("SELECT product_id, uri, creator_id FROM device_config_log").value(0);
        QCOMPARE(entry.value("product_id").toString(), QStringLiteral("2081"));
        QCOMPARE(entry.value("uri").toString(),
                 f.db->scalar("SELECT uri FROM sysinfo_coap WHERE col_name = ?", {colName}).toString());
    }
}

void SetTest::withdrawing()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2091"));
    f.db->exec(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, "
        "creator_id) VALUES (0, '2091', 'v1', 'nominal_volume', '5000', '1', 1, 0)");
    Set* page = f.main(QSize(1920, 1080))->set_ui();
    QCOMPARE(editor<QLineEdit>(page, "nominal_volume")->text(), QStringLiteral("5000"));

    {
        BoxAnswers recorder({"取消"});
        cancelButton(page, "nominal_volume")->click();
        QCOMPARE(recorder.texts(), QStringList{"确定要取消此配置吗?"});
        QCOMPARE(pending(f, "nominal_volume"), QStringLiteral("5000"));
    }
    BoxAnswers recorder;
    cancelButton(page, "nominal_volume")->click();
    QCOMPARE(recorder.texts(), (QStringList{"确定要取消此配置吗?", "取消配置成功"}));
    QCOMPARE(recorder.seen.at(0).title, QStringLiteral("下发配置"));
    QCOMPARE(recorder.seen.at(0).buttons, (QStringList{"确定", "取消"}));
    QCOMPARE(recorder.seen.at(1).title, QStringLiteral("配置"));
    QCOMPARE(f.db->scalar("SELECT status FROM device_config_log").toString(), QStringLiteral("7"));
    // Not rebuilt: the editor still shows what it showed.
    QCOMPARE(editor<QLineEdit>(page, "nominal_volume")->text(), QStringLiteral("5000"));

    // Nothing pending is still a success; a broken queue is not.
    cancelButton(page, "media")->click();
    QCOMPARE(recorder.texts().last(), QStringLiteral("取消配置成功"));
    f.db->exec("DROP TABLE device_config_log");
    cancelButton(page, "media")->click();
    QCOMPARE(recorder.texts().last(), QStringLiteral("取消配置失败"));
    editor<QLineEdit>(page, "nominal_volume")->setText("6000");
    okButton(page, "nominal_volume")->click();
    QCOMPARE(recorder.texts().last(), QStringLiteral("下发配置失败"));
}

void SetTest::clickedInstrumentIsShownAndEntryShowsTheFirstAgain()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2101"));
    QVariantMap second = device("2102");
    second.insert("device_name", QVariant());
    second.insert("nominal_volume", 8000);
    f.addInstrument(second);
    Main* w = f.main(QSize(1920, 1080));
    Set* page = w->set_ui();
    QCOMPARE(page->deviceList()->item(0)->text(), QStringLiteral("罐 01"));
    QCOMPARE(page->deviceList()->item(1)->text(), QStringLiteral("2102")); // no name: the product id
    QCOMPARE(page->deviceList()->currentRow(), 0);

    QListWidget* list = page->deviceList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(page->currentProductId(), QStringLiteral("2102"));
    QCOMPARE(currentText(page, "nominal_volume"), QStringLiteral("8000"));

    w->display(w->navigationButtons().at(4), 4);
    QCOMPARE(page->currentProductId(), QStringLiteral("2101"));
    QCOMPARE(page->deviceList()->count(), 2);
    QCOMPARE(currentText(page, "nominal_volume"), QStringLiteral("-"));

    // Named meanwhile (the cloud's base data): the next entry shows the name.
    f.db->exec("UPDATE realtime_data SET device_name = '罐 02' WHERE product_id = '2102'");
    w->display(w->navigationButtons().at(4), 4);
    QCOMPARE(page->deviceList()->item(1)->text(), QStringLiteral("罐 02"));
    QCOMPARE(page->deviceList()->currentRow(), 0);
}

void SetTest::craftedCatalogue_data()
{
    QTest::addColumn<QString>("secondRecord");
    QTest::addColumn<QString>("secondColumn");
    QTest::addColumn<int>("built"); // rows with their buttons
    QTest::addColumn<int>("errorLines");
    QTest::newRow("all readable") << "{0:'否',1:'是'}"
                                  << "report_punctually" << 3 << 0;
    QTest::newRow("unreadable option record") << "{0:'否',1:"
                                              << "report_punctually" << 1 << 1;
    QTest::newRow("code is never run") << "{__import__('os').system('true'):'x'}"
                                       << "report_punctually" << 1 << 1;
    QTest::newRow("option without text") << "{0:1}"
                                         << "report_punctually" << 1 << 1;
    QTest::newRow("column the instrument has not") << ""
                                                   << "no_such_column" << 1 << 1;
}

void SetTest::craftedCatalogue()
{
    QFETCH(QString, secondRecord);
    QFETCH(QString, secondColumn);
    QFETCH(int, built);
    QFETCH(int, errorLines);
    GuiFixture f;
    addCatalogueRow(f, "v1", "nominal_volume", "I", "", 1);
    addCatalogueRow(f, "s1", secondColumn, "B", secondRecord, 2);
    addCatalogueRow(f, "m0", "media", "B", "{0:'LNG',1:'N2'}", 3);
    // Not shown: another kind, hidden, without a column.
    f.db->exec(
        "INSERT INTO sysinfo_coap (uri, col_name, value_format, info, default_val, param_type, is_show, sort) "
        "VALUES ('w0', 'imei', '', 'IMEI', '', '其他', 1, 4), ('s5', 'usermenu_pwd', 'H', 'pwd', '', '配置', 0, 5),"
        " ('zz', NULL, 'B', 'none', '', '配置', 1, 6)");
    f.addInstrument(device("2111"));
    Set* page = f.main(QSize(1920, 1080))->set_ui();
    QCOMPARE(page->table()->rowCount(), 3);
    int rows = 0;
    for (int row = 0; row < page->table()->rowCount(); ++row)
        rows += page->table()->cellWidget(row, 3) ? 1 : 0;
    QCOMPARE(rows, built);
    QCOMPARE(f.errorLines().size(), errorLines);
    if (built == 3)
        QCOMPARE(currentText(page, "media"), QStringLiteral("LNG"));
}

void SetTest::confirmationNamesWhatIsSent_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("colName");
    QTest::addColumn<QString>("input"); // typed text, option text, or checked box labels ("|")
    QTest::addColumn<QString>("detail");
    QTest::newRow("option") << QVariant("1号罐") << "work_mode"
                            << "测试模式"
                            << "储罐: 1号罐 (2081)  参数: 工作模式  值: 测试模式";
    QTest::newRow("interval in minutes") << QVariant("1号罐") << "dataup_interval"
                                         << "5"
                                         << "储罐: 1号罐 (2081)  参数: 数据上传间隔(分钟)  值: 5 分钟";
    QTest::newRow("switches") << QVariant("1号罐") << "sys_switch"
                              << "GPS定位|液位测量"
                              << "储罐: 1号罐 (2081)  参数: 功能开关  值: GPS定位、液位测量";
    QTest::newRow("no switch") << QVariant("1号罐") << "sys_switch"
                               << ""
                               << "储罐: 1号罐 (2081)  参数: 功能开关  值: 无";
    QTest::newRow("restart") << QVariant("1号罐") << "restart"
                             << ""
                             << "储罐: 1号罐 (2081)  参数: 重启仪表  值: 重启";
    QTest::newRow("no name: the id") << QVariant() << "nominal_volume"
                                     << " 5000 "
                                     << "储罐: 2081  参数: 额定容积(L)  值: 5000";
}

// The specified question stays; the line under it says what goes to which tank.
void SetTest::confirmationNamesWhatIsSent()
{
    QFETCH(QVariant, name);
    QFETCH(QString, colName);
    QFETCH(QString, input);
    QFETCH(QString, detail);
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    QVariantMap row = device("2081");
    row.insert("device_name", name);
    f.addInstrument(row);
    Set* page = f.main(QSize(1920, 1080))->set_ui();
    QWidget* edit = page->table()->cellWidget(page->rowOf(colName), 2);
    QVERIFY(edit);
    enter(edit, input);
    BoxAnswers recorder({"取消"});
    okButton(page, colName)->click();
    QCOMPARE(recorder.texts(), QStringList{kAsk});
    QCOMPARE(recorder.seen.at(0).detail, detail);
    QVERIFY(pending(f, colName).isEmpty());
}

void SetTest::wheelScrollsPastUnfocusedEditors()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    f.addInstrument(device("2081"));
    Main* w = f.main(QSize(1366, 768));
    w->resize(1366, 768);
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->display(w->navigationButtons().at(4), 4);
    Set* page = w->set_ui();
    QTableWidget* table = page->table();
    QComboBox* mode = editor<QComboBox>(page, "work_mode");
    QVERIFY(mode);
    QCOMPARE(mode->focusPolicy(), Qt::StrongFocus);
    table->scrollToItem(table->item(page->rowOf("work_mode"), 1), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    QScrollBar* bar = table->verticalScrollBar();
    const int before = bar->value();
    QVERIFY(before < bar->maximum());
    const int index = mode->currentIndex();

    const auto turn = [mode](int notches) {
        const QPointF at(mode->width() / 2.0, mode->height() / 2.0);
        QWheelEvent wheel(at, mode->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(mode, &wheel);
    };
    // Passed over while scrolling: the value stays, the table scrolls.
    QVERIFY(!mode->hasFocus());
    turn(1);
    QCOMPARE(mode->currentIndex(), index);
    QVERIFY2(bar->value() > before, "the table scrolled");

    // Clicked first: the wheel is the editor's.
    QTest::mouseClick(mode, Qt::LeftButton);
    QApplication::processEvents();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    QTRY_VERIFY(mode->hasFocus());
    const int scrolled = bar->value();
    turn(1);
    QCOMPARE(mode->currentIndex(), index + 1);
    QCOMPARE(bar->value(), scrolled);
}

void SetTest::currentValuesInTheNormalTextColour()
{
    GuiFixture f;
    QVERIFY(f.db->loadCatalogue());
    QVariantMap row = device("2081");
    row.insert("work_mode", 1);
    row.insert("sys_switch", 5);
    f.addInstrument(row);
    Set* page = f.main(QSize(1920, 1080))->set_ui();
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
    QTableWidgetItem* mode = page->table()->item(page->rowOf("work_mode"), 1);
    QVERIFY(mode);
    QCOMPARE(mode->text(), QStringLiteral("测试模式"));
    // Set, not the item default: a disabled item is drawn in the palette's disabled colour otherwise.
    QVERIFY(mode->data(Qt::ForegroundRole).isValid());
    QCOMPARE(mode->foreground().color(), text);
    auto* group = qobject_cast<sysSwitchCheckbox*>(page->table()->cellWidget(page->rowOf("sys_switch"), 1));
    QVERIFY(group);
    for (QCheckBox* box : group->boxes()) {
        QVERIFY(!box->isEnabled());
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::Base})
            QCOMPARE(box->palette().color(QPalette::Disabled, role), box->palette().color(QPalette::Active, role));
    }
}

QTEST_MAIN(SetTest)
#include "test_set.moc"
