// Window notifications: delivery on the window's thread while the sender
// waits, the split of the instrument number, and the cases where nothing is
// sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <atomic>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "processing/WindowNotifier.h"
#include "support/PtyFixture.h"

using namespace varnel;

namespace {

struct Message {
    quint32 message, wParam, lParam;
    bool onWindowThread;
    int queuedBehind; // messages still queued to the window while this one is handled
};

// Stands in for the main window: records what it handles. With modalPopup
// set, 50076 opens a "modal dialog" (a nested event loop, as QDialog::exec
// runs) that stays open until the test answers it by releasing the semaphore.
class RecordingWindow : public QObject, public WindowMessageReceiver {
public:
    void windowMessage(quint32 message, quint32 wParam, quint32 lParam) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_messages.append(
                {message, wParam, lParam, QThread::currentThread() == thread(), WindowNotifier::queuedFor(this)});
        }
        if (message == WM_REFRESH_ALARM && modalPopup) {
            QEventLoop dialog;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&]() {
                if (modalPopup->tryAcquire())
                    dialog.quit();
            });
            poll.start(2);
            popupOpen = true;
            dialog.exec();
            popupOpen = false;
        }
    }
    QSemaphore* modalPopup = nullptr;
    std::atomic<bool> popupOpen{false};
    QVector<Message> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    mutable QMutex m_mutex;
    QVector<Message> m_messages;
};

// A "GUI" thread with its own event loop, and a window living on it.
class WindowThread {
public:
    WindowThread()
    {
        m_thread.start();
        window = new RecordingWindow;
        window->moveToThread(&m_thread);
        WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, window, window);
    }
    ~WindowThread()
    {
        if (window) {
            RecordingWindow* w = window;
            QMetaObject::invokeMethod(
                w, [w]() { delete w; }, Qt::BlockingQueuedConnection);
        }
        m_thread.quit();
        m_thread.wait();
    }
    QThread& thread() { return m_thread; }
    RecordingWindow* window = nullptr;

private:
    QThread m_thread;
};

TEST(WindowNotifier, DeliversOnTheWindowThreadBeforeTheSenderGoesOn)
{
    struct Case {
        quint32 pid;
        QString fromuri;
        int alarm;
        bool sent;
        quint32 message, wParam, lParam;
    };
    const Case cases[] = {
        {2001234567u, "o2", 0, true, 50075, 2001234, 567},
        {2001234567u, "o2", 1, true, 50076, 2001234, 567},
        {999u, "o2", 0, true, 50075, 0, 999},
        {4294967295u, "o2", 1, true, 50076, 4294967, 295},
        {1234u, "o2", 2, true, 50076, 1, 234},
        {1001u, "s0", 1, false, 0, 0, 0},
        {1001u, "", 0, false, 0, 0, 0},
    };
    test::LogCapture capture;
    WindowThread gui;
    ASSERT_TRUE(WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        const int before = gui.window->messages().size();
        sendMessageToWin(c.pid, capture.log(), c.fromuri, c.alarm);
        // No waiting here: the call returns only after the window handled it.
        const QVector<Message> got = gui.window->messages();
        if (!c.sent) {
            EXPECT_EQ(got.size(), before);
            continue;
        }
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_EQ(got.last().message, c.message);
        EXPECT_EQ(got.last().wParam, c.wParam);
        EXPECT_EQ(got.last().lParam, c.lParam);
        EXPECT_TRUE(got.last().onWindowThread);
        EXPECT_EQ(QStringLiteral("20%1").arg(quint64(got.last().wParam) * 1000 + got.last().lParam),
                  QStringLiteral("20%1").arg(c.pid));
    }
    EXPECT_TRUE(capture.empty());
}

TEST(WindowNotifier, WithoutWindowNothingIsSentOrLogged)
{
    test::LogCapture capture;
    {
        WindowThread gui;
        WindowNotifier::unregisterWindow(gui.window);
        EXPECT_FALSE(WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
        sendMessageToWin(1001, capture.log(), QStringLiteral("o2"), 1);
        EXPECT_TRUE(gui.window->messages().isEmpty());
    }
    // The window was destroyed without unregistering after a fresh registration.
    {
        WindowThread gui;
    }
    EXPECT_FALSE(WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
    EXPECT_FALSE(WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 0, 1));
    sendMessageToWin(1001, capture.log(), QStringLiteral("o2"), 0);
    EXPECT_TRUE(capture.empty());
}

// A receiver tells the last message of a burst by the messages still queued
// behind the one it handles.
TEST(WindowNotifier, TheLastMessageOfABurstSeesNothingQueuedBehindIt)
{
    WindowThread gui;
    QSemaphore gate;
    // The window's thread is busy until the burst is queued.
    QMetaObject::invokeMethod(
        gui.window, [&gate]() { gate.acquire(); }, Qt::QueuedConnection);
    std::vector<std::thread> senders;
    for (quint32 i = 1; i <= 3; ++i)
        senders.emplace_back([i]() { WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 0, i); });
    for (int waited = 0; WindowNotifier::queuedFor(gui.window) < 3 && waited < 10000; waited += 5)
        QThread::msleep(5);
    EXPECT_EQ(WindowNotifier::queuedFor(gui.window), 3);
    gate.release();
    for (std::thread& t : senders)
        t.join();
    QVector<int> behind;
    for (const Message& m : gui.window->messages())
        behind << m.queuedBehind;
    EXPECT_EQ(behind, (QVector<int>{2, 1, 0}));
    EXPECT_EQ(WindowNotifier::queuedFor(gui.window), 0);
    // Sent on the window's own thread, a message is handled directly, never queued.
    RecordingWindow here;
    WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, &here, &here);
    WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH, 0, 9);
    ASSERT_EQ(here.messages().size(), 1);
    EXPECT_EQ(here.messages().first().queuedBehind, 0);
    WindowNotifier::unregisterWindow(&here);
    EXPECT_EQ(WindowNotifier::queuedFor(&here), 0);
}

TEST(WindowNotifier, OtherTitlesAreNotFound)
{
    WindowThread gui;
    EXPECT_FALSE(WindowNotifier::findWindow(QStringLiteral("Varnel")));
    EXPECT_FALSE(WindowNotifier::send(QStringLiteral("varnel-cloud"), WM_REFRESH, 0, 1));
    EXPECT_TRUE(gui.window->messages().isEmpty());
}

TEST(WindowNotifier, SendingFromTheWindowsOwnThreadCallsItDirectly)
{
    RecordingWindow window; // lives on this (the test's main) thread
    WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, &window, &window);
    sendMessageToWin(2001234567u, nullptr, QStringLiteral("o2"), 1);
    const QVector<Message> got = window.messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].message, WM_REFRESH_ALARM);
    EXPECT_TRUE(got[0].onWindowThread);
    WindowNotifier::unregisterWindow(&window);
}

TEST(WindowNotifier, ManySendersAtOnceAreEachDeliveredOnce)
{
    WindowThread gui;
    std::vector<std::thread> senders;
    for (quint32 i = 0; i < 8; ++i)
        senders.emplace_back([i]() { sendMessageToWin(1000 + i, nullptr, QStringLiteral("o2"), int(i % 2)); });
    for (std::thread& t : senders)
        t.join();
    const QVector<Message> got = gui.window->messages();
    ASSERT_EQ(got.size(), 8);
    quint32 lParams = 0;
    for (const Message& m : got)
        lParams |= 1u << m.lParam;
    EXPECT_EQ(lParams, 0xFFu);
}

TEST(WindowNotifier, TheSenderWaitsWhileTheHandlerRunsAModalLoop)
{
    WindowThread gui;
    RecordingWindow* window = gui.window;
    QSemaphore answer;
    window->modalPopup = &answer;

    std::atomic<bool> alarmReturned{false};
    std::thread alarmSender([&]() {
        sendMessageToWin(2001234567u, nullptr, QStringLiteral("o2"), 1);
        alarmReturned = true;
    });
    ASSERT_TRUE(test::waitUntil([&]() { return window->popupOpen.load(); }, 10000));

    // While the popup is open the window still handles messages: one from
    // another thread, and one sent on the window's own thread, which must not
    // wait for itself.
    std::thread refresher([]() { sendMessageToWin(1001, nullptr, QStringLiteral("o2"), 0); });
    refresher.join();
    QMetaObject::invokeMethod(
        window, []() { sendMessageToWin(1002, nullptr, QStringLiteral("o2"), 0); }, Qt::BlockingQueuedConnection);
    EXPECT_FALSE(alarmReturned) << "the alarm sender went on before the popup was answered";

    // Closing the window does not cut short a message it is already handling.
    QMetaObject::invokeMethod(
        window, [window]() { WindowNotifier::unregisterWindow(window); }, Qt::BlockingQueuedConnection);
    EXPECT_FALSE(alarmReturned);

    answer.release();
    alarmSender.join();
    EXPECT_TRUE(alarmReturned);
    const QVector<Message> got = window->messages();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].message, WM_REFRESH_ALARM);
    EXPECT_EQ(got[1].lParam, 1u);
    EXPECT_EQ(got[2].lParam, 2u);
    for (const Message& m : got)
        EXPECT_TRUE(m.onWindowThread);
}

// The window closes (or dies) while a sender's message waits in its queue:
// the sender goes on and the message is not handled by the closed window.
TEST(WindowNotifier, AWindowThatClosesWhileASenderWaitsReleasesTheSender)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        WindowThread gui;
        RecordingWindow* window = gui.window;
        // Keep the window's thread busy so the sender's call stays queued.
        QSemaphore busy;
        QSemaphore release;
        QMetaObject::invokeMethod(window, [&, window]() {
            busy.release();
            release.acquire();
            if (destroyed)
                delete window;
            else
                WindowNotifier::unregisterWindow(window);
        });
        busy.acquire();
        if (destroyed)
            gui.window = nullptr;

        std::atomic<int> result{-1};
        std::thread sender([&]() { result = WindowNotifier::send(MAIN_WINDOW_TITLE, WM_REFRESH_ALARM, 0, 7); });
        // Give the sender a moment to queue its call; either order must end the same.
        QThread::msleep(50);
        release.release();
        sender.join();
        EXPECT_EQ(result, 0) << "the message counts as not delivered";
        EXPECT_FALSE(WindowNotifier::findWindow(MAIN_WINDOW_TITLE));
        if (!destroyed) {
            // Let anything still queued run before looking.
            QMetaObject::invokeMethod(
                window, []() {}, Qt::BlockingQueuedConnection);
            EXPECT_TRUE(window->messages().isEmpty());
        }
    }
}

} // namespace
