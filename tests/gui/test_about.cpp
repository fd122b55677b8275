// The about dialog: versions, the self-check and the mode switch, with their
// polls driven by hand (the outcome by the poll at which the answer arrives)
// and on short real timers.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "GuiFixture.h"
#include "gui/About.h"
#include "gui/Main.h"
#include "settings/Settings.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const QString kData = QStringLiteral("DATA");

// Polls that never fire on their own: the test runs each poll itself.
constexpr int kNever = 24 * 3600 * 1000;

QList<int> drain(AlarmQueue& que)
{
    QList<int> commands;
    while (auto m = que.tryTake())
        commands << m->value("alarm").toInt();
    return commands;
}

QString stored(GuiFixture& f, const char* key)
{
    // What the file holds, not only the object: the reset is written back.
    return Settings::load(f.settings->path())->text(kData, QLatin1String(key));
}

// The window's fixture with the concentrator's version the serial link stores.
struct AboutFixture : GuiFixture {
    AboutFixture() { settings->set("DEFAULT", "lora_version", "D2-SIM-CONC-V1.2.005"); }
};

} // namespace

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void versionsAndPages();
    void storedModeSelectsWithoutSwitching_data();
    void storedModeSelectsWithoutSwitching();
    void selfCheckOutcomeByThePollTheAnswerArrives_data();
    void selfCheckOutcomeByThePollTheAnswerArrives();
    void clickDuringACheckDoesNothing();
    void lateAnswerIsShownByTheNextCheck();
    void modeSwitch_data();
    void modeSwitch();
    void pollsRunOnTimersAndStopWhenTheDialogCloses();
    void missingModeLeavesTheGatewayPageEmpty();
    void mainWindowOpensItModally();
};

void AboutTest::versionsAndPages()
{
    AboutFixture f;
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("版本号   1.0.0"));
    QCOMPARE(dialog.loraLabel()->text(), QStringLiteral("Lora   D2-SIM-CONC-V1.2.005"));
    QCOMPARE(dialog.size(), QSize(600, 500));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.pageList()->count(), 2);
    QCOMPARE(dialog.pageList()->item(1)->text(), QStringLiteral("网关设置"));
    QCOMPARE(dialog.stack()->currentIndex(), 0);
    dialog.pageList()->setCurrentRow(1);
    QCOMPARE(dialog.stack()->currentIndex(), 1);
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("检测"));
    QVERIFY(dialog.checkStatus()->text().isEmpty());
}

void AboutTest::storedModeSelectsWithoutSwitching_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("selected");
    QTest::newRow("work") << "0" << 0;
    QTest::newRow("test") << "1" << 1;
    QTest::newRow("unknown counts as work") << "5" << 0;
}

void AboutTest::storedModeSelectsWithoutSwitching()
{
    QFETCH(QString, mode);
    QFETCH(int, selected);
    AboutFixture f;
    f.settings->set(kData, "mode", mode);
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    QCOMPARE(dialog.modeSelection()->currentIndex(), selected);
    QCOMPARE(dialog.current_work(), selected);
    QVERIFY(drain(f.que).isEmpty());
    QVERIFY(dialog.modeStatus()->text().isEmpty());
}

void AboutTest::selfCheckOutcomeByThePollTheAnswerArrives_data()
{
    QTest::addColumn<QString>("answer"); // what the serial link stores
    QTest::addColumn<int>("beforePoll"); // 1..4, 0: never
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("polls"); // the poll that ends the check
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("GPS fault at once") << "1" << 1 << "GPS故障" << 1 << "-1";
    QTest::newRow("no fault at the third") << "0" << 3 << "无故障" << 3 << "-1";
    QTest::newRow("LoRa fault") << "2" << 2 << "LoRa故障" << 2 << "-1";
    QTest::newRow("both") << "3" << 4 << "GPS和LoRa故障" << 4 << "-1";
    QTest::newRow("link gave up before the last poll") << "4" << 4 << "无响应" << 4 << "-1";
    QTest::newRow("nothing at all") << "" << 0 << "超时无响应" << 4 << "-1";
    QTest::newRow("result outside the table") << "7" << 2 << "未知结果 (7)" << 2 << "-1";
    QTest::newRow("not a number ends the check") << "x" << 1 << "" << 1 << "x";
}

void AboutTest::selfCheckOutcomeByThePollTheAnswerArrives()
{
    QFETCH(QString, answer);
    QFETCH(int, beforePoll);
    QFETCH(QString, shown);
    QFETCH(int, polls);
    QFETCH(QString, storedAfter);
    AboutFixture f;
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    dialog.setPollIntervals(kNever, kNever);
    dialog.check_system();
    QCOMPARE(drain(f.que), QList<int>{2});
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("正在检测"));
    for (int poll = 1; poll <= About::kCheckPolls && dialog.checking(); ++poll) {
        if (poll == beforePoll)
            f.settings->set(kData, "lora_check_result", answer);
        dialog.pollCheck();
        QCOMPARE(dialog.checking(), poll < polls);
        if (poll < polls)
            QVERIFY(dialog.checkStatus()->text().isEmpty());
    }
    QCOMPARE(dialog.checkStatus()->text(), shown);
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("重新检测"));
    QCOMPARE(f.settings->text(kData, "lora_check_result"), storedAfter);
    if (storedAfter == QLatin1String("-1") && beforePoll)
        QCOMPARE(stored(f, "lora_check_result"), QStringLiteral("-1"));
    QCOMPARE(f.errorLines().size(), answer == QLatin1String("x") ? 1 : 0);
}

void AboutTest::clickDuringACheckDoesNothing()
{
    AboutFixture f;
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    dialog.setPollIntervals(kNever, kNever);
    dialog.checkButton()->click();
    dialog.pollCheck();
    dialog.checkButton()->click();
    dialog.checkButton()->click();
    QCOMPARE(drain(f.que), QList<int>{2});
    // The polls go on from where they were: the fourth ends it.
    dialog.pollCheck();
    dialog.pollCheck();
    QVERIFY(dialog.checking());
    dialog.pollCheck();
    QVERIFY(!dialog.checking());
    dialog.checkButton()->click();
    QCOMPARE(drain(f.que), QList<int>{2});
    QCOMPARE(dialog.checkButton()->text(), QStringLiteral("正在检测"));
}

void AboutTest::lateAnswerIsShownByTheNextCheck()
{
    AboutFixture f;
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    dialog.setPollIntervals(kNever, kNever);
    dialog.check_system();
    for (int poll = 0; poll < About::kCheckPolls; ++poll)
        dialog.pollCheck();
    QCOMPARE(dialog.checkStatus()->text(), QStringLiteral("超时无响应"));
    // The link's 10-second limit comes after the last poll.
    f.settings->set(kData, "lora_check_result", "4");
    dialog.check_system();
    QVERIFY(dialog.checkStatus()->text().isEmpty());
    dialog.pollCheck();
    QCOMPARE(dialog.checkStatus()->text(), QStringLiteral("无响应"));
    QVERIFY(!dialog.checking());
}

void AboutTest::modeSwitch_data()
{
    QTest::addColumn<QString>("storedMode");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QString>("ackMode"); // what the link stores; empty: no acknowledgement
    QTest::addColumn<int>("ackBeforePoll");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("workAfter");
    QTest::newRow("to test mode at the second poll")
        << "0" << 1 << "1" << 2 << QList<int>{4} << "测试模式已打开" << 1 << 1;
    QTest::newRow("to work mode at once") << "1" << 0 << "0" << 1 << QList<int>{3} << "工作模式已打开" << 0 << 0;
    QTest::newRow("no acknowledgement") << "0" << 1 << "" << 0 << QList<int>{4} << "打开超时,请重试" << 0 << 0;
    QTest::newRow("already in force") << "1" << 1 << "" << 0 << QList<int>{} << "" << 1 << 1;
}

void AboutTest::modeSwitch()
{
    QFETCH(QString, storedMode);
    QFETCH(int, choose);
    QFETCH(QString, ackMode);
    QFETCH(int, ackBeforePoll);
    QFETCH(QList<int>, commands);
    QFETCH(QString, shown);
    QFETCH(int, selectedAfter);
    QFETCH(int, workAfter);
    AboutFixture f;
    f.settings->set(kData, "mode", storedMode);
    About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
    dialog.setPollIntervals(kNever, kNever);
    if (storedMode == QLatin1String("1") && choose == 1)
        dialog.work_system(1); // the selection already shows it: the handler alone
    else
        dialog.modeSelection()->setCurrentIndex(choose);
    if (!commands.isEmpty())
        QCOMPARE(dialog.modeStatus()->text(), QStringLiteral("正在打开"));
    for (int poll = 1; poll <= About::kModePolls && dialog.switching(); ++poll) {
        if (poll == ackBeforePoll)
            f.settings->set(kData, "mode", ackMode);
        dialog.pollMode();
    }
    QVERIFY(!dialog.switching());
    QCOMPARE(drain(f.que), commands);
    QCOMPARE(dialog.modeStatus()->text(), shown);
    QCOMPARE(dialog.modeSelection()->currentIndex(), selectedAfter);
    QCOMPARE(dialog.current_work(), workAfter);
}

void AboutTest::pollsRunOnTimersAndStopWhenTheDialogCloses()
{
    AboutFixture f;
    {
        About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
        dialog.setPollIntervals(20, 20);
        dialog.show();
        dialog.check_system();
        // Returns at once: the window goes on while the check waits.
        QVERIFY(dialog.checking());
        QCOMPARE(dialog.checkButton()->text(), QStringLiteral("正在检测"));
        f.settings->set(kData, "lora_check_result", "2");
        QTRY_COMPARE(dialog.checkStatus()->text(), QStringLiteral("LoRa故障"));
        QCOMPARE(f.settings->text(kData, "lora_check_result"), QStringLiteral("-1"));

        dialog.modeSelection()->setCurrentIndex(1);
        QVERIFY(dialog.switching());
        QTRY_COMPARE(dialog.modeStatus()->text(), QStringLiteral("打开超时,请重试"));
        QCOMPARE(dialog.modeSelection()->currentIndex(), 0);
    }
    {
        About dialog(f.log.get(), f.settings.get(), &f.que, f.dir.path());
        dialog.setPollIntervals(20, 20);
        dialog.show();
        dialog.check_system();
        dialog.modeSelection()->setCurrentIndex(1);
        dialog.reject(); // closed mid-check and mid-switch
        QVERIFY(!dialog.checking());
        QVERIFY(!dialog.switching());
        f.settings->set(kData, "lora_check_result", "1");
        QTest::qWait(100);
        QCOMPARE(f.settings->text(kData, "lora_check_result"), QStringLiteral("1")); // nobody took it
        QVERIFY(dialog.checkStatus()->text().isEmpty());
    }
}

void AboutTest::missingModeLeavesTheGatewayPageEmpty()
{
    AboutFixture f;
    auto broken = Settings::fromText("[DEFAULT]\nversion = 1.0.0\nlora_version = x\n[DATA]\n");
    About dialog(f.log.get(), broken.get(), &f.que, f.dir.path());
    QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("版本号   1.0.0"));
    QVERIFY(dialog.checkButton() == nullptr);
    QVERIFY(dialog.modeSelection() == nullptr);
    QCOMPARE(f.errorLines().size(), 1);
}

void AboutTest::mainWindowOpensItModally()
{
    AboutFixture f;
    Main* w = f.main(QSize(1366, 768));
    int shown = 0;
    w->setAboutDialogRunner([&](About& dialog) {
        ++shown;
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.parentWidget(), static_cast<QWidget*>(w));
        QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("版本号   1.0.0"));
    });
    w->open_page("other");
    QCOMPARE(shown, 0);
    w->findChild<QPushButton*>("head_about")->click();
    QCOMPARE(shown, 1);
}

QTEST_MAIN(AboutTest)
#include "test_about.moc"
