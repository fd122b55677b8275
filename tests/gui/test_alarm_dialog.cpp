// The alarm popup: the open-popup list, the alarm-off command and acknowledgement.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "GuiFixture.h"
#include "gui/Alarm.h"
#include "settings/Settings.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

enum class Answer { CloseButton, IgnoreButton, Escape, WindowClose };

Record alarmRecord(const QString& pid, const QStringList& fields)
{
    return {{"product_id", pid},       {"alarm_message", "压力高 报警"},
            {"device_name", "西区罐"}, {"alarm_field", fields},
            {"time", 1700000000},      {"pid", pid}};
}

void answer(Alarm& dialog, Answer how)
{
    switch (how) {
    case Answer::CloseButton:
        dialog.closeButton()->click();
        break;
    case Answer::IgnoreButton:
        dialog.ignoreButton()->click();
        break;
    case Answer::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    case Answer::WindowClose:
        dialog.close();
        break;
    }
}

bool isAlarmOff(const std::optional<Record>& message)
{
    return message && message->value("alarm").toInt() == 0 && message->size() == 1;
}

} // namespace

Q_DECLARE_METATYPE(Answer)

class AlarmDialogTest : public QObject {
    Q_OBJECT
private slots:
    void lastAnsweredPopupSwitchesAlarmOff_data();
    void lastAnsweredPopupSwitchesAlarmOff();
    void ignoreAcknowledgesOnlyNamedQuantities_data();
    void ignoreAcknowledgesOnlyNamedQuantities();
    void listIsWrittenToTheSettingsFile();
    void popupWhoseIdVanishedStillCloses();
    void escapeAnswersAsClose_data();
    void escapeAnswersAsClose();
    void clicksRightAfterShowingAreIgnored();
    void unwritableSettingsFileStillCloses_data();
    void unwritableSettingsFileStillCloses();
    void longNameWrapsAndEndsInAnEllipsis();
    void tankWithoutNameIsNamedByItsId_data();
    void tankWithoutNameIsNamedByItsId();
    void iconIsShownWhole();
    void parkedPopupGivesBackItsWidgetsAndComesBackWhole();
};

void AlarmDialogTest::lastAnsweredPopupSwitchesAlarmOff_data()
{
    QTest::addColumn<Answer>("how");
    QTest::newRow("关闭") << Answer::CloseButton;
    QTest::newRow("忽略") << Answer::IgnoreButton;
    QTest::newRow("Escape") << Answer::Escape;
    QTest::newRow("window manager close") << Answer::WindowClose;
}

void AlarmDialogTest::lastAnsweredPopupSwitchesAlarmOff()
{
    QFETCH(Answer, how);
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", 1700000000));
    f.addInstrument(GuiFixture::normalInstrument("20002", 1700000000));
    Alarm first(alarmRecord("20001", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    Alarm second(alarmRecord("20002", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    first.show();
    second.show();
    QCOMPARE(f.openAlarmList(), QStringLiteral("20001,20002"));

    answer(first, how);
    QVERIFY(!first.isVisible());
    QCOMPARE(f.openAlarmList(), QStringLiteral("20002"));
    QVERIFY(f.que.empty());

    answer(second, how);
    QVERIFY(!second.isVisible());
    QCOMPARE(f.openAlarmList(), QString());
    QCOMPARE(f.que.size(), size_t(1));
    QVERIFY(isAlarmOff(f.que.tryTake()));
}

void AlarmDialogTest::ignoreAcknowledgesOnlyNamedQuantities_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<int>>("confirms"); // percent, pressure, temperature
    QTest::newRow("pressure and temperature") << QStringList{"pressure", "temperature"} << QList<int>{1, 2, 2};
    QTest::newRow("level only") << QStringList{"percent"} << QList<int>{2, 1, 1};
    QTest::newRow("nothing in alarm") << QStringList{} << QList<int>{1, 1, 1};
}

void AlarmDialogTest::ignoreAcknowledgesOnlyNamedQuantities()
{
    QFETCH(QStringList, fields);
    QFETCH(QList<int>, confirms);
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", 1700000000));
    f.addInstrument(GuiFixture::normalInstrument("20002", 1700000000));
    Alarm dialog(alarmRecord("20001", fields), f.settings.get(), &f.que, f.log.get());
    dialog.show();
    dialog.ignoreButton()->click();
    QVERIFY(!dialog.isVisible());
    const char* columns[] = {"percent_confirm", "pressure_confirm", "temperature_confirm"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.column("20001", columns[i]).toInt(), confirms[i]);
        QCOMPARE(f.column("20002", columns[i]).toInt(), 1);
    }
}

void AlarmDialogTest::listIsWrittenToTheSettingsFile()
{
    GuiFixture f;
    Alarm first(alarmRecord("20001", {}), f.settings.get(), &f.que, f.log.get());
    Alarm second(alarmRecord("20002", {}), f.settings.get(), &f.que, f.log.get());
    auto onDisk = [&] { return Settings::load(f.dir.file("/conf/config.ini"))->text("DATA", "alarm_alert_number"); };
    QCOMPARE(onDisk(), QStringLiteral("20001,20002"));
    first.closeButton()->click();
    QCOMPARE(onDisk(), QStringLiteral("20002"));
}

void AlarmDialogTest::popupWhoseIdVanishedStillCloses()
{
    GuiFixture f;
    Alarm dialog(alarmRecord("20001", {}), f.settings.get(), &f.que, f.log.get());
    dialog.show();
    f.settings->set("DATA", "alarm_alert_number", QString());
    dialog.closeButton()->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(isAlarmOff(f.que.tryTake()));
    QVERIFY(f.errorLines().join('\n').contains("20001"));
}

void AlarmDialogTest::escapeAnswersAsClose_data()
{
    QTest::addColumn<bool>("nestedLoop");
    QTest::newRow("shown without a loop, as the main window does") << false;
    QTest::newRow("inside its own modal loop") << true;
}

void AlarmDialogTest::escapeAnswersAsClose()
{
    // The main window learns of the answer only through finished().
    QFETCH(bool, nestedLoop);
    GuiFixture f;
    Alarm dialog(alarmRecord("20001", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    QSignalSpy finished(&dialog, &QDialog::finished);
    if (nestedLoop) {
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialog.exec();
    } else {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.openAlarmList(), QString());
    QVERIFY(isAlarmOff(f.que.tryTake()));
}

void AlarmDialogTest::clicksRightAfterShowingAreIgnored()
{
    // A popup that opens under the cursor must not take the click meant for
    // the one below it.
    GuiFixture f;
    Alarm dialog(alarmRecord("20001", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    QCOMPARE(Alarm::kClickGuardMs, 400);
    dialog.setClickGuardMs(60000); // "right after" on any machine
    dialog.show();
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.ignoreButton(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(f.openAlarmList(), QStringLiteral("20001"));
    QVERIFY(f.que.empty());
    // A key is no stray click: Escape answers it at once.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(isAlarmOff(f.que.tryTake()));

    // Once the guard has passed, a click answers.
    Alarm later(alarmRecord("20002", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    later.setClickGuardMs(0);
    later.show();
    QTest::mouseClick(later.closeButton(), Qt::LeftButton);
    QVERIFY(!later.isVisible());
    QVERIFY(isAlarmOff(f.que.tryTake()));
}

void AlarmDialogTest::unwritableSettingsFileStillCloses_data()
{
    QTest::addColumn<Answer>("how");
    QTest::newRow("关闭") << Answer::CloseButton;
    QTest::newRow("忽略") << Answer::IgnoreButton;
    QTest::newRow("Escape") << Answer::Escape;
}

void AlarmDialogTest::unwritableSettingsFileStillCloses()
{
    QFETCH(Answer, how);
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument("20001", 1700000000));
    Alarm dialog(alarmRecord("20001", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // The settings folder becomes a plain file: nothing can be written there,
    // whoever runs the test (a full disk or a read-only folder alike).
    const QString conf = f.dir.file("/conf");
    QVERIFY(QDir(conf).removeRecursively());
    QFile blocker(conf);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    answer(dialog, how);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.openAlarmList(), QString());
    // Another press of a stale button, or Escape, adds nothing.
    dialog.closeButton()->click();
    dialog.reject();
    QCOMPARE(f.que.size(), size_t(1));
    QVERIFY(isAlarmOff(f.que.tryTake()));
    QCOMPARE(f.errorLines().filter("could not be written").size(), 1);
    QCOMPARE(f.column("20001", "pressure_confirm").toInt(), how == Answer::IgnoreButton ? 2 : 1);
}

void AlarmDialogTest::longNameWrapsAndEndsInAnEllipsis()
{
    GuiFixture f;
    const QString name = QStringLiteral(
        "南区液化天然气储罐第三号站第七组东侧备用储罐南区液化天然气储罐第三号站第七组东侧备用储罐");
    Record record = alarmRecord("20001", {});
    record["device_name"] = name;
    Alarm dialog(record, f.settings.get(), &f.que, f.log.get());
    dialog.show();
    const QStringList lines = dialog.nameText().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("设备名称  南区液化天然气")));
    QVERIFY(lines[1].endsWith(QChar(0x2026)));
    QVERIFY(name.startsWith(lines[0].mid(6) + lines[1].chopped(1)));
    QCOMPARE(dialog.nameToolTip(), name);
    QCOMPARE(dialog.size(), QSize(300, 200));

    Alarm shortName(alarmRecord("20002", {}), f.settings.get(), &f.que, f.log.get());
    shortName.show();
    QCOMPARE(shortName.nameText(), QStringLiteral("设备名称  西区罐"));
}

void AlarmDialogTest::tankWithoutNameIsNamedByItsId_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::newRow("no base data yet") << QVariant();
    QTest::newRow("empty name") << QVariant(QString());
}

void AlarmDialogTest::tankWithoutNameIsNamedByItsId()
{
    // A tank that reports before its base data named it still alarms: the
    // popup must tell which one.
    QFETCH(QVariant, name);
    GuiFixture f;
    Record record = alarmRecord("2012345678", {"pressure"});
    record["device_name"] = name;
    Alarm dialog(record, f.settings.get(), &f.que, f.log.get());
    dialog.show();
    QCOMPARE(dialog.nameText(), QStringLiteral("设备名称  2012345678"));
    QCOMPARE(dialog.nameToolTip(), QStringLiteral("2012345678"));
}

void AlarmDialogTest::iconIsShownWhole()
{
    GuiFixture f;
    Alarm dialog(alarmRecord("20001", {}), f.settings.get(), &f.que, f.log.get());
    dialog.show();
    const QLabel* icon = dialog.iconLabel();
    const QPixmap picture = icon->pixmap(Qt::ReturnByValue);
    QVERIFY(!picture.isNull());
    // Its margins (10 left, 20 top) come on top of the picture.
    QVERIFY(icon->width() >= picture.width() + 10);
    QVERIFY(icon->height() >= picture.height() + 20);
    QVERIFY(dialog.rect().contains(icon->geometry()));
}

void AlarmDialogTest::parkedPopupGivesBackItsWidgetsAndComesBackWhole()
{
    GuiFixture f;
    Alarm dialog(alarmRecord("20001", {"pressure"}), f.settings.get(), &f.que, f.log.get());
    QVERIFY(!dialog.isBuilt());
    dialog.show();
    const QString name = dialog.nameText();
    dialog.park();
    QVERIFY(dialog.isParked() && !dialog.isVisible());
    QVERIFY(!dialog.isBuilt());
    dialog.unpark();
    QVERIFY(dialog.isVisible() && dialog.isBuilt());
    QCOMPARE(dialog.nameText(), name);
    QCOMPARE(dialog.messageText(), QStringLiteral("压力高 报警"));
    dialog.setClickGuardMs(0);
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.openAlarmList(), QString());

    // Parked before it was ever shown, it waits for its owner to show it.
    Alarm unseen(alarmRecord("20002", {}), f.settings.get(), &f.que, f.log.get());
    unseen.park();
    unseen.unpark();
    QVERIFY(!unseen.isParked() && !unseen.isVisible() && !unseen.wasShown());
}

QTEST_MAIN(AlarmDialogTest)
#include "test_alarm_dialog.moc"
