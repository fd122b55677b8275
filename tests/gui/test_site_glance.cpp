// The site at a glance: the status strip, the alarm list and its 全部关闭,
// popups that leave the window usable, say 已恢复 and ignore a held key, and
// cards that tell the line is down.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolTip>

#include "GuiFixture.h"
#include "common/AlarmBoard.h"
#include "common/StationStatus.h"
#include "gui/Alarm.h"
#include "gui/AlarmList.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/MonitorCard.h"
#include "gui/StatusStrip.h"
#include "processing/WindowNotifier.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

AlarmBoard::Entry inAlarm(const QString& pid, int pressureStatus, int confirm)
{
    AlarmBoard::Entry e;
    e.productId = pid;
    e.name = QStringLiteral("罐 ") + pid;
    e.status[AlarmBoard::Pressure] = pressureStatus;
    e.confirm[AlarmBoard::Pressure] = confirm;
    return e;
}

AlarmBoard::Entry well(const QString& pid)
{
    AlarmBoard::Entry e;
    e.productId = pid;
    return e;
}

// A click as the display delivers it: through the window, where a modal
// popup would hold it back.
void clickThroughWindow(QWidget* target)
{
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(top, target->rect().center()));
}

} // namespace

class SiteGlanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void navigationWorksWhilePopupsAreOpen();
    void popupSaysRecoveredOnceItsAlarmEnds();
    void ignoredAlarmShowsOnItsCardAtOnce();
    void closeAllSendsOneAlarmOffAndEmptiesTheList();
    void heldKeyDoesNotAnswerANewPopup();
    void alarmListSortsUnacknowledgedFirstAndOpensHistory();
    void alarmListShowsWholeTimesAndConditionsOnBothScreens();
    void stripAndCardsTellTheLineIsDown();
    void stripToolTipShowsWhileAPopupHasTheFocus();
    void popupSaysWhatTheBoardHoldsWhileStoringFails_data();
    void popupSaysWhatTheBoardHoldsWhileStoringFails();
    void ignoreHoldsOnTheBoardWhenItsRowCannotBeWritten();
};

void SiteGlanceTest::init()
{
    StationStatus::instance().reset();
    AlarmBoard::instance().reset();
}

void SiteGlanceTest::cleanup()
{
    StationStatus::instance().reset();
    AlarmBoard::instance().reset();
    History::setRunner({});
}

void SiteGlanceTest::navigationWorksWhilePopupsAreOpen()
{
    GuiFixture f;
    for (const char* pid : {"20701", "20702"}) {
        QVariantMap row = GuiFixture::normalInstrument(pid, f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->windowMessage(WM_REFRESH_ALARM, 0, 701);
    w->windowMessage(WM_REFRESH_ALARM, 0, 702);
    QCOMPARE(w->openPopups().size(), 2);
    QVERIFY(!QApplication::activeModalWidget());
    for (int index : {1, 2, 0}) {
        clickThroughWindow(w->navigationButtons()[index]);
        QCOMPARE(w->stack()->currentIndex(), index);
    }
    // The popups are still there, above the window they belong to.
    QCOMPARE(w->openPopups().size(), 2);
    for (Alarm* popup : w->openPopups()) {
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->parentWidget(), w);
    }
}

void SiteGlanceTest::popupSaysRecoveredOnceItsAlarmEnds()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20711", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    AlarmBoard& board = AlarmBoard::instance();
    board.load({});
    board.report(inAlarm("20711", 2, 1), 100);
    Main* w = f.main();
    w->show();
    w->windowMessage(WM_REFRESH_ALARM, 0, 711);
    QCOMPARE(w->openPopups().size(), 1);
    Alarm* popup = w->openPopups().first();
    QVERIFY(!popup->isRecovered());
    QVERIFY(!popup->recoveredLabel()->isVisible());
    QVERIFY(popup->messageStyle().contains(QStringLiteral("color:red")));

    // The next report is normal: its refresh finds the instrument off the board.
    board.report(well("20711"), 110);
    w->windowMessage(WM_REFRESH, 0, 711);
    QVERIFY(popup->isRecovered());
    QVERIFY(popup->recoveredLabel()->isVisible());
    QCOMPARE(popup->recoveredLabel()->text(), QStringLiteral("已恢复"));
    QVERIFY(popup->messageStyle().contains(QStringLiteral("#9e9e9e")));
    QVERIFY(popup->isVisible()); // stays until answered
    QCOMPARE(f.openAlarmList(), QStringLiteral("20711"));

    // In the list as recovered, since the first report of the episode.
    w->alarmList()->toggle();
    QCOMPARE(w->alarmList()->rows().size(), 1);
    QCOMPARE(w->alarmList()->rows().first().state, QStringLiteral("已恢复"));
    QCOMPARE(w->alarmList()->rows().first().sinceSeconds, qint64(100));

    // In alarm again before it was answered: red again, the strip's poll sees it too.
    board.report(inAlarm("20711", 1, 1), 120);
    w->statusStrip()->poll();
    QVERIFY(!popup->isRecovered());
    QVERIFY(!popup->recoveredLabel()->isVisible());
}

void SiteGlanceTest::ignoredAlarmShowsOnItsCardAtOnce()
{
    // "忽略" turns the card amber when answered, not at the instrument's
    // next report (that may be ten minutes away); "关闭" leaves it red.
    GuiFixture f;
    for (const char* pid : {"20791", "20792"}) {
        QVariantMap row = GuiFixture::normalInstrument(pid, f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main();
    w->show();
    w->windowMessage(WM_REFRESH_ALARM, 0, 791);
    w->windowMessage(WM_REFRESH_ALARM, 0, 792);
    QCOMPARE(w->openPopups().size(), 2);
    const auto card = [w](const char* pid) { return w->monitor_ui()->card(pid)->shown(); };
    QVERIFY(card("20791").lampNote.isEmpty());
    for (Alarm* popup : w->openPopups()) {
        popup->setClickGuardMs(0);
        const bool ignore = popup->record().value("pid").toString() == QLatin1String("20791");
        (ignore ? popup->ignoreButton() : popup->closeButton())->click();
    }
    QTRY_COMPARE(card("20791").lampNote, QStringLiteral("已忽略"));
    QCOMPARE(card("20791").lamp, QStringLiteral("status_ack.png"));
    QCOMPARE(card("20792").lamp, QStringLiteral("status_alarm.png"));
}

void SiteGlanceTest::closeAllSendsOneAlarmOffAndEmptiesTheList()
{
    GuiFixture f;
    const int count = 12; // more than fit before the stack wraps: some are parked
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(QString::number(20720 + i), f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main();
    w->show();
    for (int i = 0; i < count; ++i)
        w->windowMessage(WM_REFRESH_ALARM, 0, 720 + i);
    const QList<Alarm*> open = w->openPopups();
    QCOMPARE(open.size(), count);
    QVERIFY(std::any_of(open.begin(), open.end(), [](Alarm* a) { return a->isParked(); }));
    w->alarmList()->toggle();
    QVERIFY(w->alarmList()->isVisible());
    QCOMPARE(w->alarmList()->rows().size(), count);
    w->alarmList()->closeAllButton()->click();

    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1));
    QCOMPARE(f.que.tryTake()->value("alarm").toInt(), 0);
    QVERIFY(w->openPopups().isEmpty());
    QVERIFY(w->alarmList()->rows().isEmpty());
    QVERIFY(!w->alarmList()->closeAllButton()->isEnabled());
    // Nothing pops back up on the way out.
    QTRY_VERIFY_WITH_TIMEOUT(w->findChildren<Alarm*>().isEmpty(), 10000);
    // New alarms open popups again.
    w->windowMessage(WM_REFRESH_ALARM, 0, 720);
    QCOMPARE(w->openPopups().size(), 1);
}

void SiteGlanceTest::heldKeyDoesNotAnswerANewPopup()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20741", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    Main* w = f.main();
    w->show();
    w->windowMessage(WM_REFRESH_ALARM, 0, 741);
    Alarm* popup = w->openPopups().value(0);
    QVERIFY(popup);
    // Escape held down since before the popup came: only its repeats reach it.
    for (int i = 0; i < 5; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(popup, &repeat);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popup, &release);
    QVERIFY(popup->isVisible());
    QCOMPARE(f.openAlarmList(), QStringLiteral("20741"));
    QVERIFY(f.que.empty());
    // A key pressed while it is up answers it.
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1));
}

void SiteGlanceTest::alarmListSortsUnacknowledgedFirstAndOpensHistory()
{
    GuiFixture f;
    for (const char* pid : {"20751", "20752", "20753"})
        f.addInstrument(GuiFixture::normalInstrument(pid, f.clock.nowSeconds()));
    AlarmBoard& board = AlarmBoard::instance();
    board.load({});
    board.report(inAlarm("20751", 2, 2), 100);  // acknowledged, newest
    board.report(inAlarm("20752", 120, 1), 50); // sensor fault, unacknowledged, oldest
    board.report(inAlarm("20753", 1, 1), 80);
    Main* w = f.main();
    w->show();
    int historyWindows = 0;
    History::setRunner([&](History&) { ++historyWindows; });

    clickThroughWindow(w->statusStrip()->alarmButton());
    AlarmList* list = w->alarmList();
    QVERIFY(list->isVisible());
    QTableWidget* t = list->table();
    QCOMPARE(t->rowCount(), 3);
    const auto cell = [t](int r, int c) { return t->item(r, c)->text(); };
    QCOMPARE((QStringList{cell(0, AlarmList::IdColumn), cell(1, AlarmList::IdColumn), cell(2, AlarmList::IdColumn)}),
             (QStringList{"20753", "20752", "20751"}));
    QCOMPARE(cell(0, AlarmList::ConditionColumn), QStringLiteral("压力低"));
    QCOMPARE(cell(1, AlarmList::ConditionColumn), QStringLiteral("压力传感器故障"));
    QCOMPARE(cell(2, AlarmList::StateColumn), QStringLiteral("已忽略"));
    QCOMPARE(cell(0, AlarmList::StateColumn), QStringLiteral("未确认"));
    QCOMPARE(list->title()->text(), QStringLiteral("当前报警 3 台 (未确认 2)"));

    // The list follows the board while it is shown.
    board.acknowledge("20753", {QStringLiteral("pressure")});
    QTRY_COMPARE(cell(0, AlarmList::IdColumn), QStringLiteral("20752"));

    // A row's 历史 opens that instrument's history window.
    const QRect historyCell = t->visualItemRect(t->item(0, AlarmList::HistoryColumn));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, historyCell.center());
    QCOMPARE(historyWindows, 1);

    clickThroughWindow(w->statusStrip()->alarmButton());
    QVERIFY(!list->isVisible());
}

void SiteGlanceTest::alarmListShowsWholeTimesAndConditionsOnBothScreens()
{
    // "Since when" is what the operator works a flood by: at 1366x768 it
    // was cut to "2026-12-25 ..." while the ID column had room to spare.
    for (const QSize desktop : {QSize(1920, 1080), QSize(1366, 768)}) {
        GuiFixture f;
        f.addInstrument(GuiFixture::normalInstrument("20781", f.clock.nowSeconds()));
        AlarmBoard& board = AlarmBoard::instance();
        board.reset();
        AlarmBoard::Entry both = inAlarm("20781", 2, 1);
        both.status[AlarmBoard::Level] = 120;
        both.confirm[AlarmBoard::Level] = 1;
        both.since = f.clock.nowSeconds();
        board.load({both});
        Main* w = f.main(desktop);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->alarmList()->toggle();
        QTableWidget* t = w->alarmList()->table();
        QCOMPARE(t->rowCount(), 1);
        const QFontMetrics metrics(t->font());
        for (int column : {int(AlarmList::SinceColumn), int(AlarmList::ConditionColumn)}) {
            const QString text = t->item(0, column)->text();
            QVERIFY2(t->columnWidth(column) >= metrics.horizontalAdvance(text) + 8,
                     qPrintable(QStringLiteral("%1 at %2x%3: %4 px for %5 px of text")
                                    .arg(text)
                                    .arg(desktop.width())
                                    .arg(desktop.height())
                                    .arg(t->columnWidth(column))
                                    .arg(metrics.horizontalAdvance(text))));
        }
    }
}

void SiteGlanceTest::stripAndCardsTellTheLineIsDown()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20761", f.clock.nowSeconds()));
    StationStatus& status = StationStatus::instance();
    status.setSerial({true, true, QStringLiteral("/dev/ttyUSB0"), {}});
    Main* w = f.main();
    w->show();
    StatusStrip* strip = w->statusStrip();
    strip->poll();
    QCOMPARE(strip->shown()[SerialItem].text, QStringLiteral("串口 正常"));
    QCOMPARE(strip->shown()[AlarmItem].text, QStringLiteral("报警 0"));
    const auto cardTime = [w] { return w->monitor_ui()->card("20761")->shown().time; };
    QVERIFY(!cardTime().contains(QStringLiteral("链路中断")));

    status.setSerial({true, false, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("line hung up")});
    // Within a poll of the strip, without any report.
    QTRY_COMPARE_WITH_TIMEOUT(strip->shown()[SerialItem].text, QStringLiteral("串口 未连接"), 2000);
    QVERIFY(strip->itemWidget(SerialItem)->toolTip().startsWith(QStringLiteral("/dev/ttyUSB0: line hung up")));
    QVERIFY(strip->itemWidget(SerialItem)->styleSheet().contains(QStringLiteral("#e53935")));
    QVERIFY(cardTime().endsWith(QStringLiteral("  链路中断")));
    QCOMPARE(w->monitor_ui()->card("20761")->shown().timeStyle, QStringLiteral("color:#9e9e9e;"));

    status.setSerial({true, true, QStringLiteral("/dev/ttyUSB0"), {}});
    strip->poll();
    QVERIFY(!cardTime().contains(QStringLiteral("链路中断")));

    // The alarm item counts what the board holds.
    AlarmBoard::instance().load({inAlarm("20761", 2, 1)});
    strip->poll();
    QCOMPARE(strip->shown()[AlarmItem].text, QStringLiteral("报警 1 (未确认 1)"));
}

void SiteGlanceTest::stripToolTipShowsWhileAPopupHasTheFocus()
{
    // A new popup takes the focus; the strip's details must still show
    // under the pointer, in trouble above all.
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20771", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    StationStatus::instance().setSerial({true, false, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("line hung up")});
    Main* w = f.main();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->windowMessage(WM_REFRESH_ALARM, 0, 771);
    Alarm* popup = w->openPopups().value(0);
    QVERIFY(popup);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(popup));

    QWidget* item = w->statusStrip()->itemWidget(SerialItem);
    const QPoint at = item->mapTo(w, item->rect().center());
    QTest::mouseMove(w->windowHandle(), at - QPoint(2, 0));
    QTest::mouseMove(w->windowHandle(), at);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().startsWith(QStringLiteral("/dev/ttyUSB0: line hung up")));
    QToolTip::hideText();
}

// What realtime_data is like while storing fails.
enum class Row { Stale, Unreadable };
Q_DECLARE_METATYPE(Row)

namespace {

// The row of an instrument last stored normal, "罐 20741" on the board in
// pressure alarm since 200 s after that.
void lastStoredNormalThenInAlarm(GuiFixture& f, Row row, bool onBoard)
{
    const qint64 stored = f.clock.nowSeconds() - 300;
    f.addInstrument(GuiFixture::normalInstrument("20741", stored));
    AlarmBoard& board = AlarmBoard::instance();
    board.load({});
    if (onBoard)
        board.report(inAlarm("20741", 2, 1), stored + 200);
    if (row == Row::Unreadable)
        f.db->exec(QStringLiteral("ALTER TABLE realtime_data RENAME TO realtime_data_away"));
}

} // namespace

void SiteGlanceTest::popupSaysWhatTheBoardHoldsWhileStoringFails_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<bool>("onBoard");
    QTest::addColumn<QString>("message"); // empty: no popup
    QTest::addColumn<QString>("logged");
    QTest::newRow("stale row") << Row::Stale << true << QStringLiteral("压力高 报警") << QString();
    QTest::newRow("unreadable row") << Row::Unreadable << true << QStringLiteral("压力高 报警")
                                    << QStringLiteral("cannot be read from realtime_data");
    QTest::newRow("unreadable row, off the board")
        << Row::Unreadable << false << QString() << QStringLiteral("no popup for 20741: not on the alarm board");
}

void SiteGlanceTest::popupSaysWhatTheBoardHoldsWhileStoringFails()
{
    QFETCH(Row, row);
    QFETCH(bool, onBoard);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    GuiFixture f;
    lastStoredNormalThenInAlarm(f, row, onBoard);
    Main* w = f.main();
    w->show();
    w->windowMessage(WM_REFRESH_ALARM, 0, 741);

    const QString errors = f.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(!errors.contains(QStringLiteral("no realtime data")), qPrintable(errors));
    if (!logged.isEmpty())
        QVERIFY2(errors.contains(logged), qPrintable(errors));
    if (message.isEmpty()) {
        QVERIFY(w->openPopups().isEmpty());
        QCOMPARE(f.openAlarmList(), QString());
        return;
    }
    QCOMPARE(w->openPopups().size(), 1);
    Alarm* popup = w->openPopups().first();
    QCOMPARE(popup->messageText(), message);
    QCOMPARE(popup->record().value("alarm_field").toStringList(), QStringList{"pressure"});
    QCOMPARE(popup->nameText(), QStringLiteral("设备名称  罐 20741"));
    // Not the time of the normal report stored before the episode.
    QCOMPARE(popup->record().value("time").toLongLong(), f.clock.nowSeconds() - 100);
    QCOMPARE(f.openAlarmList(), QStringLiteral("20741"));
}

void SiteGlanceTest::ignoreHoldsOnTheBoardWhenItsRowCannotBeWritten()
{
    GuiFixture f;
    lastStoredNormalThenInAlarm(f, Row::Stale, true);
    // Readable, every write refused, as with a full disk.
    f.db->exec(
        QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON realtime_data "
                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    Main* w = f.main();
    w->show();
    w->windowMessage(WM_REFRESH_ALARM, 0, 741);
    QCOMPARE(w->openPopups().size(), 1);
    while (f.que.tryTake()) {
    }
    const QVariant confirmBefore = f.column("20741", "pressure_confirm");
    Alarm* popup = w->openPopups().first();
    popup->setClickGuardMs(0);
    popup->ignoreButton()->click();

    QTRY_VERIFY(w->openPopups().isEmpty());
    const std::optional<AlarmBoard::Entry> onBoard = AlarmBoard::instance().entry("20741");
    QVERIFY(onBoard);
    QCOMPARE(onBoard->confirm[AlarmBoard::Pressure], 2);
    QCOMPARE(AlarmBoard::instance().counts().unacknowledged, 0);
    const std::optional<Record> off = f.que.tryTake();
    QVERIFY(off && off->value("alarm").toInt() == 0);
    QCOMPARE(f.column("20741", "pressure_confirm"), confirmBefore);
    const QString errors = f.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(errors.contains(QStringLiteral("忽略 of 20741 (pressure) not written to realtime_data")),
             qPrintable(errors));
}

QTEST_MAIN(SiteGlanceTest)
#include "test_site_glance.moc"
