// The main window: construction, navigation and the two notifications.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "GuiFixture.h"
#include "common/VarnelError.h"
#include "gui/Alarm.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/MonitorCard.h"
#include "gui/TankList.h"
#include "processing/WindowNotifier.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {
const QString kSelected = QStringLiteral("color:white;background:#1bb8ce;");
const QString kPlain = QStringLiteral("color:#1bb8ce;background:white;");
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void missingStyleSheetFailsConstruction();
    void buildsHeadAndNavigation();
    void navigationSelectsOneButton_data();
    void navigationSelectsOneButton();
    void refreshShowsNewInstrumentOnBothPages();
    void alarmNotificationOpensDialogForRebuiltId();
    void secondAlarmForOpenInstrumentOpensNothing();
    void alarmForAnotherInstrumentOpensOnTop();
    void alarmForDeletedInstrumentIsLoggedWithoutDialog();
    void otherMessagesAreIgnored();
    void notificationsReachTheShownWindow();
    void alarmSenderGoesOnWhileThePopupStaysOpen_data();
    void alarmSenderGoesOnWhileThePopupStaysOpen();
    void timedRefreshIsHandledWhileTwoPopupsAreOpen();
    void alarmSenderIsReleasedWhenTheWindowGoesAwayUnanswered();
    void popupsStackBy24PixelsAndWrapBeforeTheScreenEdge();
    void floodOfAlarmsReleasesEverySenderAndKeepsRefreshing();
    void alarmBurstWritesTheListOnceBeforeItsPopupsShow();
};

void MainWindowTest::missingStyleSheetFailsConstruction()
{
    GuiFixture f;
    QFile::remove(f.dir.file("/static/qss/monitor.qss"));
    QVERIFY_EXCEPTION_THROWN(Main(f.log.get(), f.settings.get(), &f.que), VarnelError);
}

void MainWindowTest::buildsHeadAndNavigation()
{
    GuiFixture f;
    Main* w = f.main();
    QCOMPARE(w->windowTitle(), QStringLiteral("Varnel-Cloud"));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->size(), QSize(800, 600));
    QVERIFY(!w->styleSheet().isEmpty());

    auto* title = w->findChild<QLabel*>("head_title");
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Varnel-Cloud 储罐站控监测系统"));
    QVERIFY(w->findChild<QPushButton*>("head_about"));
    for (const char* name : {"head_widget", "navigation_widget", "body_widget"})
        QVERIFY2(w->findChild<QWidget*>(name), name);

    const QStringList texts = {"场景监测", "储罐列表", "报警历史", "报警设置", "仪表配置", "库存报表"};
    const QList<QPushButton*> buttons = w->navigationButtons();
    QCOMPARE(buttons.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(buttons[i]->text(), texts[i]);
        QCOMPARE(buttons[i]->size(), QSize(120, 35));
        QCOMPARE(buttons[i]->objectName(), QStringLiteral("navigation_list"));
        QCOMPARE(buttons[i]->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(buttons[i]->styleSheet(), i == 0 ? kSelected : QString());
    }
    QCOMPARE(w->stack()->count(), 6);
    QCOMPARE(w->stack()->currentIndex(), 0);
    QCOMPARE(w->stack()->widget(0), w->monitor());
    QCOMPARE(w->stack()->widget(1), w->tank_list());
}

void MainWindowTest::navigationSelectsOneButton_data()
{
    QTest::addColumn<QList<int>>("presses");
    QTest::newRow("tank list") << QList<int>{1};
    QTest::newRow("later page, then back") << QList<int>{4, 0};
    QTest::newRow("every page") << QList<int>{0, 1, 2, 3, 4, 5};
}

void MainWindowTest::navigationSelectsOneButton()
{
    QFETCH(QList<int>, presses);
    GuiFixture f;
    Main* w = f.main();
    const QList<QPushButton*> buttons = w->navigationButtons();
    for (int index : presses) {
        QTest::mouseClick(buttons[index], Qt::LeftButton);
        QCOMPARE(w->stack()->currentIndex(), index);
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(buttons[i]->styleSheet(), i == index ? kSelected : kPlain);
    }
}

void MainWindowTest::refreshShowsNewInstrumentOnBothPages()
{
    GuiFixture f;
    Main* w = f.main();
    QCOMPARE(w->tank_list_ui()->table()->rowCount(), 0);
    f.addInstrument(GuiFixture::normalInstrument("20100", f.clock.nowSeconds()));
    w->windowMessage(WM_REFRESH, 1, 234);
    // The page on screen at once; the hidden one when it is entered.
    QVERIFY(w->monitor_ui()->card("20100"));
    QCOMPARE(w->tank_list_ui()->table()->rowCount(), 0);
    w->display(w->navigationButtons().value(1), 1);
    QCOMPARE(w->tank_list_ui()->table()->rowCount(), 1);
}

void MainWindowTest::alarmNotificationOpensDialogForRebuiltId()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("202001234567", f.clock.nowSeconds());
    row["pressure_status"] = 121;
    row["percent_status"] = 2;
    row["device_name"] = "东区 1 号罐";
    f.addInstrument(row);
    Main* w = f.main();

    QStringList seen;
    Record record;
    w->setAlarmDialogRunner([&](Alarm& dialog) {
        seen << dialog.messageText() << f.openAlarmList();
        record = dialog.record();
        dialog.closeButton()->click();
    });
    w->windowMessage(WM_REFRESH_ALARM, 2001234, 567);
    QCOMPARE(seen, (QStringList{"压力 液位高 报警", "202001234567"}));
    QCOMPARE(record.value("alarm_field").toStringList(), (QStringList{"pressure", "percent"}));
    QCOMPARE(record.value("product_id").toString(), QStringLiteral("202001234567"));
    QCOMPARE(record.value("pid").toString(), QStringLiteral("202001234567"));
    QCOMPARE(record.value("device_name").toString(), QStringLiteral("东区 1 号罐"));
    QCOMPARE(record.value("time").toLongLong(), f.clock.nowSeconds());
    QCOMPARE(f.openAlarmList(), QString());
    // The tank list was refreshed before the popup.
    QCOMPARE(w->tank_list_ui()->table()->rowCount(), 1);
}

void MainWindowTest::secondAlarmForOpenInstrumentOpensNothing()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20123", f.clock.nowSeconds());
    row["percent_status"] = 1;
    f.addInstrument(row);
    Main* w = f.main();

    int opened = 0;
    w->setAlarmDialogRunner([&](Alarm&) { ++opened; });
    w->windowMessage(WM_REFRESH_ALARM, 0, 123);
    QCOMPARE(opened, 1);
    // A second notification arrives while the popup is open; it still
    // refreshes the page (within the refresh interval).
    f.db->query("UPDATE realtime_data SET percent = 77 WHERE product_id = '20123'");
    w->windowMessage(WM_REFRESH_ALARM, 0, 123);
    QCOMPARE(opened, 1);
    QTRY_COMPARE(w->monitor_ui()->card("20123")->view().values[0], QStringLiteral("77.00"));
    w->openPopups().first()->closeButton()->click();
    QCOMPARE(f.openAlarmList(), QString());
}

void MainWindowTest::alarmForAnotherInstrumentOpensOnTop()
{
    GuiFixture f;
    for (const char* pid : {"201", "202"}) {
        QVariantMap row = GuiFixture::normalInstrument(pid, f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main();
    QStringList openLists;
    w->setAlarmDialogRunner([&](Alarm& dialog) {
        openLists << f.openAlarmList();
        if (openLists.size() == 1)
            w->windowMessage(WM_REFRESH_ALARM, 0, 2);
        dialog.closeButton()->click();
    });
    w->windowMessage(WM_REFRESH_ALARM, 0, 1);
    QCOMPARE(openLists, (QStringList{"201", "201,202"}));
    // Only the last answered popup switches the alarm unit off.
    QCOMPARE(f.que.size(), size_t(1));
}

void MainWindowTest::alarmForDeletedInstrumentIsLoggedWithoutDialog()
{
    GuiFixture f;
    Main* w = f.main();
    bool opened = false;
    w->setAlarmDialogRunner([&](Alarm&) { opened = true; });
    w->windowMessage(WM_REFRESH_ALARM, 0, 777);
    QVERIFY(!opened);
    QVERIFY(f.errorLines().join('\n').contains("20777"));
    QCOMPARE(f.openAlarmList(), QString());
}

void MainWindowTest::otherMessagesAreIgnored()
{
    GuiFixture f;
    Main* w = f.main();
    f.addInstrument(GuiFixture::normalInstrument("20100", f.clock.nowSeconds()));
    bool opened = false;
    w->setAlarmDialogRunner([&](Alarm&) { opened = true; });
    w->windowMessage(50077, 0, 100);
    QVERIFY(!opened);
    QCOMPARE(w->tank_list_ui()->table()->rowCount(), 0);
}

void MainWindowTest::notificationsReachTheShownWindow()
{
    GuiFixture f;
    Main* w = f.main();
    QVERIFY(!WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
    w->show();
    QVERIFY(WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
    f.addInstrument(GuiFixture::normalInstrument("20100", f.clock.nowSeconds()));
    QVERIFY(WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 1, 234));
    QVERIFY(w->monitor_ui()->card("20100"));
    w->close();
    QVERIFY(!WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
}

void MainWindowTest::alarmSenderGoesOnWhileThePopupStaysOpen_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<int>>("confirms"); // percent, pressure, temperature after the answer
    QTest::newRow("关闭") << "关闭" << QList<int>{1, 1, 1};
    QTest::newRow("忽略") << "忽略" << QList<int>{1, 2, 1};
    QTest::newRow("Escape") << "Escape" << QList<int>{1, 1, 1};
}

void MainWindowTest::alarmSenderGoesOnWhileThePopupStaysOpen()
{
    // The way the processing side raises an alarm: 50076 from a thread of its
    // own. The thread is released once the real popup is up, so an open
    // popup holds no thread; the popup's answer silences the alarm unit. The
    // popup is not modal: the window stays usable beneath it.
    QFETCH(QString, answer);
    QFETCH(QList<int>, confirms);
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20555", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    Main* w = f.main();
    w->show();

    std::atomic<bool> returned{false};
    std::atomic<bool> delivered{false};
    std::thread sender([&] {
        delivered = WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, 555);
        returned = true;
    });
    const auto joinSender = qScopeGuard([&] { sender.join(); });
    QTRY_VERIFY_WITH_TIMEOUT(returned, 10000);
    QVERIFY(delivered);
    QCOMPARE(w->openPopups().size(), 1);
    Alarm* popup = w->openPopups().first();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(popup->messageText(), QStringLiteral("压力高 报警"));
    QCOMPARE(f.openAlarmList(), QStringLiteral("20555"));
    QVERIFY(f.que.empty());

    if (answer == "Escape")
        QTest::keyClick(popup, Qt::Key_Escape);
    else
        (answer == "忽略" ? popup->ignoreButton() : popup->closeButton())->click();
    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1));
    QCOMPARE(f.que.tryTake()->value("alarm").toInt(), 0);
    QCOMPARE((QList<int>{f.column("20555", "percent_confirm").toInt(), f.column("20555", "pressure_confirm").toInt(),
                         f.column("20555", "temperature_confirm").toInt()}),
             confirms);
    QTRY_VERIFY_WITH_TIMEOUT(w->findChildren<Alarm*>().isEmpty(), 10000);
}

namespace {
QList<Alarm*> visiblePopups(Main* w)
{
    QList<Alarm*> shown;
    for (Alarm* popup : w->findChildren<Alarm*>()) {
        if (popup->isVisible())
            shown << popup;
    }
    return shown;
}
} // namespace

void MainWindowTest::timedRefreshIsHandledWhileTwoPopupsAreOpen()
{
    // Two alarms reach the shown window in one batch and both popups stay
    // open. The processing thread's cycle, which sends its timed refresh
    // synchronously, must get through meanwhile: a refresh held up behind the
    // popups would stop the evaluation of every other tank's reports.
    GuiFixture f;
    for (const char* pid : {"20301", "20302"}) {
        QVariantMap row = GuiFixture::normalInstrument(pid, f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    f.settings->set("DEFAULT", "temperature_model", "T2, LT3");
    DataQueue reports;
    handleDataThread processing(f.settings.get(), &reports, &f.que, f.log.get(), "handleData", &f.clock);
    Main* w = f.main();
    w->show();

    const auto answerAll = [w] {
        for (Alarm* popup : w->findChildren<Alarm*>()) {
            if (popup->isVisible())
                popup->closeButton()->click();
        }
    };
    // Should a popup ever block again, answer every popup after a generous
    // while, and from then on, so the test fails instead of hanging.
    bool rescued = false;
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        rescue.setInterval(50);
        answerAll();
    });
    rescue.start(60000);

    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    const auto startThread = [&](std::function<void()> work) {
        ++running;
        threads.emplace_back([&running, work] {
            work();
            --running;
        });
    };
    // A failed check leaves early: let every sender go before joining.
    const auto joinAll = qScopeGuard([&] {
        answerAll();
        (void)QTest::qWaitFor([&] { return running == 0; }, 10000); // the joins below wait for the rest
        for (std::thread& t : threads)
            t.join();
    });

    std::atomic<int> alarmsReturned{0};
    for (const quint32 lParam : {301u, 302u}) {
        startThread([&, lParam] {
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, lParam);
            ++alarmsReturned;
        });
    }
    // Both calls are queued before the window looks at its events again.
    QThread::msleep(100);
    QTRY_COMPARE_WITH_TIMEOUT(visiblePopups(w).size(), 2, 10000);
    QVERIFY(!rescued);

    // Another alarm for an instrument whose popup is open opens nothing and
    // does not wait.
    std::atomic<bool> repeatReturned{false};
    startThread([&] {
        WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, 301);
        repeatReturned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(repeatReturned, 10000);

    // The processing thread's next cycle is due for its timed refresh.
    f.addInstrument(GuiFixture::normalInstrument("20303", f.clock.nowSeconds()));
    f.clock.advanceSeconds(600);
    std::atomic<bool> cycleDone{false};
    startThread([&] {
        processing.runOneCycle();
        cycleDone = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(cycleDone, 10000);
    QVERIFY(!rescued);
    // Read within the refresh interval.
    QTRY_VERIFY(w->monitor_ui()->card("20303"));
    QCOMPARE(visiblePopups(w).size(), 2);
    // Neither alarm's thread waits for the operator.
    QTRY_COMPARE_WITH_TIMEOUT(alarmsReturned.load(), 2, 10000);
    const QStringList open = f.openAlarmList().split(',');
    QCOMPARE(QSet<QString>(open.begin(), open.end()), (QSet<QString>{"20301", "20302"}));

    // The operator answers the top popup, then the other one.
    for (int answered = 1; answered <= 2; ++answered) {
        QTRY_VERIFY_WITH_TIMEOUT(!w->openPopups().isEmpty(), 10000);
        w->openPopups().last()->closeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(visiblePopups(w).size(), 2 - answered, 10000);
    }
    QVERIFY(!rescued);
    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1)); // the alarm-off command, after the last answer
    // Answered popups do not linger.
    QTRY_VERIFY_WITH_TIMEOUT(w->findChildren<Alarm*>().isEmpty(), 10000);
}

void MainWindowTest::alarmSenderIsReleasedWhenTheWindowGoesAwayUnanswered()
{
    // At the end of the program the window and its open popup are destroyed
    // without an answer; the notification thread was long released.
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20556", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    Main* w = f.main();
    w->show();
    std::atomic<bool> returned{false};
    std::atomic<bool> delivered{false};
    std::thread sender([&] {
        delivered = WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, 556);
        returned = true;
    });
    const auto joinSender = qScopeGuard([&] {
        f.destroyMain();
        sender.join();
    });
    QTRY_COMPARE_WITH_TIMEOUT(visiblePopups(w).size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(returned, 10000);
    QVERIFY(delivered);
    QCOMPARE(visiblePopups(w).size(), 1);
    f.destroyMain();
    QVERIFY(!WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
}

void MainWindowTest::popupsStackBy24PixelsAndWrapBeforeTheScreenEdge()
{
    GuiFixture f;
    const int count = 11;
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(QString::number(20400 + i), f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main(QSize(800, 600));
    w->show();
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // The first popup opens at the centre of the screen (300 x 200).
    const QPoint first = origin + QPoint(250, 200);
    QList<QPoint> positions;
    for (int i = 0; i < count; ++i) {
        w->windowMessage(WM_REFRESH_ALARM, 0, 400 + i);
    }
    QList<QPoint> expected;
    const QList<Alarm*> open = w->openPopups();
    QCOMPARE(open.size(), count);
    for (Alarm* popup : open)
        positions << popup->pos();
    // 200 + 8 x 24 + 200 still fits in 600; the ninth step would not.
    for (int k = 0; k < count; ++k)
        expected << first + QPoint(24, 24) * (k <= 8 ? k : k - 9);
    QCOMPARE(positions, expected);
    // The oldest two are exactly under the newest two: out of sight, parked.
    QVERIFY(open[0]->isParked() && !open[0]->isVisible());
    QVERIFY(open[1]->isParked() && !open[1]->isVisible());
    QCOMPARE(visiblePopups(w).size(), count - 2);

    // The next one steps on from the last popup still open.
    Alarm* top = w->openPopups().last();
    QCOMPARE(top, open.last());
    QCOMPARE(top->pos(), first + QPoint(24, 24));
    top->closeButton()->click();
    // The one it covered is back where it was.
    QTRY_VERIFY_WITH_TIMEOUT(open[1]->isVisible(), 10000);
    QCOMPARE(open[1]->pos(), first + QPoint(24, 24));
    QVERIFY(open[0]->isParked());
    QVariantMap row = GuiFixture::normalInstrument("20499", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    w->windowMessage(WM_REFRESH_ALARM, 0, 499);
    QCOMPARE(w->openPopups().last()->pos(), first + QPoint(24, 24));
    QVERIFY(open[1]->isParked());

    // Answered from the top down, every popup comes to light and closes.
    for (int answered = 0; answered < count; ++answered) {
        QTRY_VERIFY_WITH_TIMEOUT(!w->openPopups().isEmpty() && w->openPopups().last()->isVisible(), 10000);
        w->openPopups().last()->closeButton()->click();
    }
    QCOMPARE(w->openPopups().size(), 0);
    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1));
}

void MainWindowTest::floodOfAlarmsReleasesEverySenderAndKeepsRefreshing()
{
    // Every instrument raises an alarm at once, each from a thread of its
    // own, one instrument twice: one popup per instrument, every sender goes
    // on, and a refresh still gets through with all of them open.
    GuiFixture f;
    const int count = 40;
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(QString::number(20600 + i), f.clock.nowSeconds());
        row["percent_status"] = 1;
        f.addInstrument(row);
    }
    Main* w = f.main();
    w->show();
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    const auto joinAll = qScopeGuard([&] {
        (void)QTest::qWaitFor([&] { return returned == count + 2; }, 20000); // the joins below wait for the rest
        for (std::thread& t : senders)
            t.join();
    });
    for (int i = 0; i <= count; ++i) {
        const quint32 lParam = 600 + (i == count ? 0 : i);
        senders.emplace_back([&returned, lParam] {
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, lParam);
            ++returned;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(returned.load(), count + 1, 20000);
    QCOMPARE(w->openPopups().size(), count);
    QCOMPARE(f.openAlarmList().split(',').size(), count);

    f.addInstrument(GuiFixture::normalInstrument("20700", f.clock.nowSeconds()));
    senders.emplace_back([&returned] {
        WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 1, 234);
        ++returned;
    });
    QTRY_COMPARE_WITH_TIMEOUT(returned.load(), count + 2, 20000);
    QTRY_VERIFY(w->monitor_ui()->card("20700"));
}

namespace {

// Alarms from a thread each, all queued before the window handles any of
// them, as a flood reaches a busy window.
void burst(Main* w, const QList<quint32>& numbers)
{
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    for (const quint32 n : numbers) {
        senders.emplace_back([n, &returned] {
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, n / 1000, n % 1000);
            ++returned;
        });
    }
    QElapsedTimer waited;
    waited.start();
    while (WindowNotifier::queuedFor(w) < numbers.size() && waited.elapsed() < 10000)
        QThread::msleep(2);
    while (returned < numbers.size() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (std::thread& t : senders)
        t.join();
}

} // namespace

void MainWindowTest::alarmBurstWritesTheListOnceBeforeItsPopupsShow()
{
    GuiFixture f;
    // 800 x 600 has room for 9 places: the first 3 of 12 open under the last 3.
    const int count = 12;
    QList<quint32> numbers;
    QStringList pids;
    for (int i = 0; i < count; ++i) {
        numbers << quint32(800 + i);
        pids << QString::number(20800 + i);
        QVariantMap row = GuiFixture::normalInstrument(pids.last(), f.clock.nowSeconds());
        row["pressure_status"] = 2;
        f.addInstrument(row);
    }
    Main* w = f.main();
    w->show();
    const auto onDisk = [&] {
        return Settings::load(f.dir.file("/conf/config.ini"))->text("DATA", "alarm_alert_number").split(',');
    };
    QStringList shown;
    QStringList notYetOnDisk;
    w->setAlarmDialogRunner([&](Alarm& dialog) {
        const QString pid = dialog.record().value("pid").toString();
        shown << pid;
        if (!onDisk().contains(pid))
            notYetOnDisk << pid;
        dialog.show();
    });
    burst(w, numbers);
    // In the order the alarms came.
    const QList<Alarm*> open = w->openPopups();
    QStringList order;
    for (Alarm* popup : open)
        order << popup->record().value("pid").toString();
    QCOMPARE(QSet<QString>(order.begin(), order.end()), QSet<QString>(pids.begin(), pids.end()));
    QCOMPARE(shown, order.mid(3));
    QVERIFY2(notYetOnDisk.isEmpty(), qPrintable(notYetOnDisk.join(',')));
    QCOMPARE(onDisk(), order);
    for (int k = 0; k < 3; ++k)
        QVERIFY(open[k]->isParked() && !open[k]->wasShown());
    // Uncovered, a popup never shown yet is shown as every new one is.
    open.last()->closeButton()->click();
    QCOMPARE(shown.last(), order[2]);
    QVERIFY(open[2]->isVisible());

    // A burst while the settings folder cannot be written: one try, one
    // error line, and its popups open all the same.
    w->setAlarmDialogRunner([](Alarm& dialog) { dialog.show(); });
    const QString conf = f.dir.file("/conf");
    QVERIFY(QDir(conf).removeRecursively());
    QFile blocker(conf);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QList<quint32> more;
    for (int i = 0; i < 3; ++i) {
        more << quint32(900 + i);
        QVariantMap row = GuiFixture::normalInstrument(QString::number(20900 + i), f.clock.nowSeconds());
        row["percent_status"] = 1;
        f.addInstrument(row);
    }
    burst(w, more);
    QCOMPARE(w->openPopups().size(), count - 1 + 3);
    QCOMPARE(f.errorLines().filter("could not be written").size(), 1);
    for (Alarm* popup : w->openPopups())
        popup->reject();
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
