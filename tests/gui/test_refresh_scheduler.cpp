// When the live pages read: the page on screen at once after a quiet while,
// else once for everything that came within the interval; a hidden page only
// when it is entered.
#include <QtTest>

#include <QWidget>
#include <algorithm>
#include <functional>

#include "gui/RefreshScheduler.h"

using namespace varnel;

namespace {

// A page that notes what it is asked to read: "all", or the ids, sorted.
class NotingPage : public LivePage {
public:
    void refreshAll() override { note(QStringLiteral("all")); }
    void refreshSome(const QStringList& productIds) override
    {
        QStringList ids = productIds;
        std::sort(ids.begin(), ids.end());
        note(ids.join(QLatin1Char(',')));
    }
    void judgeOffline() override { ++judged; }

    QStringList reads;
    int judged = 0;
    std::function<void()> whileReading;

private:
    void note(const QString& what)
    {
        reads << what;
        if (whileReading)
            std::exchange(whileReading, {})();
    }
};

struct Station {
    QWidget window;
    RefreshScheduler scheduler{&window};
    NotingPage monitor, tankList;
    Station()
    {
        scheduler.addPage(0, &monitor);
        scheduler.addPage(1, &tankList);
    }
};

} // namespace

class RefreshSchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void aLoneChangeIsReadAtOnceAndAloneTheRestWithinTheInterval();
    void aChangeDuringAReadBringsOneMore();
    void aHiddenPageIsReadWholeWhenEntered();
    void manyChangesOrTheTimedRefreshReadEverything();
    void offlineIsJudgedOnTheShownLivePageOfAShownWindow();
};

void RefreshSchedulerTest::aLoneChangeIsReadAtOnceAndAloneTheRestWithinTheInterval()
{
    Station s;
    s.scheduler.changed("2001");
    QCOMPARE(s.monitor.reads, QStringList{"2001"});
    for (const char* pid : {"2003", "2002", "2003"})
        s.scheduler.changed(pid);
    QCOMPARE(s.monitor.reads.size(), 1);
    QVERIFY(s.scheduler.waiting());
    QTRY_COMPARE(s.monitor.reads, (QStringList{"2001", "2002,2003"}));
    QVERIFY(!s.scheduler.waiting());
    // Nothing new, nothing read.
    QTest::qWait(2 * RefreshScheduler::kMinIntervalMs);
    QCOMPARE(s.monitor.reads.size(), 2);
    QVERIFY(s.tankList.reads.isEmpty());
}

void RefreshSchedulerTest::aChangeDuringAReadBringsOneMore()
{
    Station s;
    s.monitor.whileReading = [&] { s.scheduler.changed("2009"); };
    s.scheduler.changed("2001");
    QCOMPARE(s.monitor.reads, QStringList{"2001"});
    QTRY_COMPARE(s.monitor.reads, (QStringList{"2001", "2009"}));
}

void RefreshSchedulerTest::aHiddenPageIsReadWholeWhenEntered()
{
    Station s;
    s.scheduler.changed("2001");
    s.scheduler.enter(1);
    QCOMPARE(s.tankList.reads, QStringList{"all"});
    // What it gathered while hidden was read with the rest; the monitor
    // gathers now.
    s.scheduler.changed("2002");
    QTRY_COMPARE(s.tankList.reads, (QStringList{"all", "2002"}));
    QCOMPARE(s.monitor.reads, QStringList{"2001"});
    // A page that is not live reads nothing.
    s.scheduler.enter(3);
    s.scheduler.changed("2003");
    QTest::qWait(2 * RefreshScheduler::kMinIntervalMs);
    QCOMPARE(s.tankList.reads.size(), 2);
    QCOMPARE(s.monitor.reads.size(), 1);
    s.scheduler.enter(0);
    QCOMPARE(s.monitor.reads, (QStringList{"2001", "all"}));
}

void RefreshSchedulerTest::manyChangesOrTheTimedRefreshReadEverything()
{
    Station s;
    s.scheduler.changed("2001");
    for (int i = 0; i <= RefreshScheduler::kManyChanged; ++i)
        s.scheduler.changed(QString::number(30000 + i));
    QTRY_COMPARE(s.monitor.reads, (QStringList{"2001", "all"}));
    s.scheduler.changedAll();
    s.scheduler.changed("2002");
    QTRY_COMPARE(s.monitor.reads, (QStringList{"2001", "all", "all"}));
}

void RefreshSchedulerTest::offlineIsJudgedOnTheShownLivePageOfAShownWindow()
{
    Station s;
    QCOMPARE(s.scheduler.offlineTimer()->interval(), RefreshScheduler::kOfflineCheckMs);
    QVERIFY(s.scheduler.offlineTimer()->isActive());
    s.scheduler.judgeOffline();
    QCOMPARE(s.monitor.judged, 0);
    s.window.show();
    s.scheduler.judgeOffline();
    s.scheduler.enter(1);
    s.scheduler.judgeOffline();
    s.scheduler.enter(2);
    s.scheduler.judgeOffline();
    QCOMPARE(s.monitor.judged, 1);
    QCOMPARE(s.tankList.judged, 1);
}

QTEST_MAIN(RefreshSchedulerTest)
#include "test_refresh_scheduler.moc"
