// The alarm popup: the open-popup list, the alarm-off command and acknowledgement.
#include <QtTest>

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
    return {{"product_id", pid},  {"alarm_message", "压力高 报警"}, {"device_name", "西区罐"},
            {"alarm_field", fields}, {"time", 1700000000},           {"pid", pid}};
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
    QTest::addColumn<QList<int>>("confirms");  // percent, pressure, temperature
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
    auto onDisk = [&] {
        return Settings::load(f.dir.file("/conf/config.ini"))->text("DATA", "alarm_alert_number");
    };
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

QTEST_MAIN(AlarmDialogTest)
#include "tst_alarm_dialog.moc"
