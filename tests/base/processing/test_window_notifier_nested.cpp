// Alarm popups on the window's own (main) thread while senders wait: two
// popups opened from one batch of queued notifications must not hold back a
// refresh sent from another thread, the way the processing thread's timed
// refresh is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "processing/WindowNotifier.h"

using namespace varnel;

namespace {

// Generous cap for "should have happened by now"; only reached on a stall.
constexpr int kCapMs = 10000;

// Runs the main thread's events until `done` or the cap; false on the cap.
template <typename Done>
bool pumpUntil(Done done, int capMs = kCapMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > capMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Blocks the calling (non-main) thread until `done` or the cap.
template <typename Done>
bool waitUntil(Done done, int capMs = kCapMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > capMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Stands in for the main window on the main thread. Its alarm popup runs a
// nested event loop until answered (as QDialog::exec does). One popup per
// instrument (lParam); the test answers them through `answered`.
class PopupWindow : public QObject, public WindowMessageReceiver {
public:
    void windowMessage(quint32 message, quint32, quint32 lParam) override
    {
        if (message == WM_REFRESH) {
            popupsAtRefresh = openPopups.load();
            refreshes.fetch_add(1);
            return;
        }
        const unsigned bit = 1u << lParam;
        if (message != WM_REFRESH_ALARM || (openPopups.load() & bit))
            return;
        QEventLoop popup;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &popup, [&]() {
            if (answered.load() & bit)
                popup.quit();
        });
        poll.start(2);
        openPopups.fetch_or(bit);
        popup.exec();
        openPopups.fetch_and(~bit);
    }

    std::atomic<unsigned> openPopups{0};
    std::atomic<unsigned> answered{0};
    std::atomic<unsigned> popupsAtRefresh{0};
    std::atomic<int> refreshes{0};
};

enum class Refresh { QueuedWithTheAlarms, SentWhilePopupsAreOpen };

struct Case {
    const char* name;
    Refresh refresh;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class WindowNotifierNested : public ::testing::TestWithParam<Case> {};

// Two alarm notifications reach the window in one batch of queued calls and
// both popups open; a refresh from a third thread, as the processing thread
// sends its timed refresh, must be handled while both stay open, and no
// alarm sender may go on before its popup is answered.
TEST_P(WindowNotifierNested, RefreshIsHandledWhileTwoPopupsOfOneBatchAreOpen)
{
    const Case c = GetParam();
    PopupWindow window;
    WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, &window, &window);

    std::atomic<bool> refreshReturned{false};
    std::thread refresher;
    const auto startRefresher = [&]() {
        refresher = std::thread([&]() {
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 1, 234);
            refreshReturned = true;
        });
    };

    // Everything is queued before the main thread looks at its events again.
    std::atomic<int> aboutToSend{0};
    std::atomic<int> alarmsReturned{0};
    std::vector<std::thread> alarms;
    for (const quint32 lParam : {1u, 2u}) {
        alarms.emplace_back([&, lParam]() {
            aboutToSend.fetch_add(1);
            WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, lParam);
            alarmsReturned.fetch_add(1);
        });
    }
    ASSERT_TRUE(waitUntil([&]() { return aboutToSend.load() == 2; }));
    QThread::msleep(250); // let both calls reach the queue
    std::atomic<unsigned> popupsAtMarker{0};
    QMetaObject::invokeMethod(
        &window, [&]() { popupsAtMarker = window.openPopups.load(); }, Qt::QueuedConnection);
    if (c.refresh == Refresh::QueuedWithTheAlarms) {
        startRefresher();
        QThread::msleep(100);
    }

    // A nested popup loop runs inside the main thread's event handling, so
    // the steps are driven from a thread of their own.
    struct Seen {
        bool firstPopupOpened = false;
        bool refreshedWhileOpen = false;
        bool alarmReturnedEarly = false;
        bool allReturned = false;
    } seen;
    std::atomic<bool> stepsDone{false};
    std::thread steps([&]() {
        seen.firstPopupOpened = waitUntil([&]() { return window.openPopups.load() != 0; });
        if (c.refresh == Refresh::SentWhilePopupsAreOpen)
            startRefresher();
        seen.refreshedWhileOpen = waitUntil([&]() { return refreshReturned.load(); });
        seen.alarmReturnedEarly = alarmsReturned.load() != 0;
        window.answered = 0x6u;
        seen.allReturned = waitUntil(
            [&]() { return window.openPopups.load() == 0 && alarmsReturned.load() == 2 && refreshReturned.load(); });
        stepsDone = true;
    });
    const bool finished = pumpUntil([&]() { return stepsDone.load(); }, 4 * kCapMs);
    steps.join();
    if (!finished) {
        window.answered = 0x6u; // let any open popup go before giving up
        pumpUntil([&]() { return alarmsReturned.load() == 2 && refreshReturned.load(); });
    }
    ASSERT_TRUE(finished);
    for (std::thread& t : alarms)
        t.join();
    refresher.join();
    WindowNotifier::unregisterWindow(&window);

    ASSERT_TRUE(seen.firstPopupOpened) << "no popup opened";
    EXPECT_EQ(popupsAtMarker.load(), 0x6u) << "the two alarms were not handled from one batch";
    EXPECT_TRUE(seen.refreshedWhileOpen) << "the refresh waited for the popups";
    EXPECT_EQ(window.popupsAtRefresh.load(), 0x6u) << "both popups are open when the refresh is handled";
    EXPECT_FALSE(seen.alarmReturnedEarly) << "an alarm sender went on before its popup was answered";
    EXPECT_TRUE(seen.allReturned);
    EXPECT_EQ(window.refreshes.load(), 1);
}

const Case kCases[] = {
    {"NestedLoopRefreshInTheBatch", Refresh::QueuedWithTheAlarms},
    {"NestedLoopRefreshAfterwards", Refresh::SentWhilePopupsAreOpen},
};

INSTANTIATE_TEST_SUITE_P(Popups, WindowNotifierNested, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
