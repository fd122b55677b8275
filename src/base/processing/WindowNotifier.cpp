#include "processing/WindowNotifier.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <memory>

#include "log/Logged.h"

namespace varnel {

namespace {

struct Registration {
    QString title;
    QPointer<QObject> window;
    WindowMessageReceiver* receiver = nullptr;
    // Messages queued and not yet begun; the queued calls hold it too.
    std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>>(0);
};

// One message on its way to a window. The sender waits until it is over:
// handled, dropped because the window closed before handling it, or
// discarded by Qt because the window died first.
class Delivery {
public:
    // On the window's thread: true when the message is to be handled now.
    bool begin()
    {
        QMutexLocker lock(&m_mutex);
        if (m_state != State::Queued)
            return false;
        m_state = State::Handling;
        m_handled = true;
        return true;
    }
    // The window closed: a message not yet being handled is dropped.
    void cancel()
    {
        QMutexLocker lock(&m_mutex);
        if (m_state == State::Queued) {
            m_state = State::Over;
            m_cond.wakeAll();
        }
    }
    void finish()
    {
        QMutexLocker lock(&m_mutex);
        m_state = State::Over;
        m_cond.wakeAll();
    }
    // True when the window handled the message.
    bool wait()
    {
        QMutexLocker lock(&m_mutex);
        while (m_state != State::Over)
            m_cond.wait(&m_mutex);
        return m_handled;
    }

private:
    enum class State { Queued, Handling, Over };
    QMutex m_mutex;
    QWaitCondition m_cond;
    State m_state = State::Queued;
    bool m_handled = false;
};

struct Pending {
    QObject* window;
    std::weak_ptr<Delivery> delivery;
};

QMutex& registryMutex()
{
    static QMutex* m = new QMutex;
    return *m;
}

// Never destroyed: notification threads may still look a title up at exit.
QVector<Registration>& registry()
{
    static auto* r = new QVector<Registration>;
    return *r;
}

// Messages queued to a window and not yet over, so that closing the window
// releases their senders. Guarded by registryMutex().
QVector<Pending>& pendingDeliveries()
{
    static auto* p = new QVector<Pending>;
    return *p;
}

void forgetFinishedDeliveries()
{
    auto& p = pendingDeliveries();
    for (int i = p.size() - 1; i >= 0; --i) {
        if (p[i].delivery.expired())
            p.remove(i);
    }
}

// Ends a delivery when the queued call lets go of it: handled, or
// discarded by Qt.
class Completion {
public:
    explicit Completion(std::shared_ptr<Delivery> delivery) : m_delivery(std::move(delivery)) {}
    ~Completion() { m_delivery->finish(); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    Delivery& delivery() { return *m_delivery; }

private:
    std::shared_ptr<Delivery> m_delivery;
};

} // namespace

void WindowNotifier::registerWindow(const QString& title, QObject* window, WindowMessageReceiver* receiver)
{
    if (!window || !receiver)
        return;
    {
        QMutexLocker lock(&registryMutex());
        auto& r = registry();
        for (int i = r.size() - 1; i >= 0; --i) {
            if (r[i].title == title || r[i].window == window || r[i].window.isNull())
                r.remove(i);
        }
        r.append(Registration{title, QPointer<QObject>(window), receiver});
    }
    // A window destroyed without unregistering leaves the registry before its
    // QObject part is gone, so no sender can queue a call to a dead object.
    QObject::connect(window, &QObject::destroyed, [window]() { WindowNotifier::unregisterWindow(window); });
}

void WindowNotifier::unregisterWindow(QObject* window)
{
    QMutexLocker lock(&registryMutex());
    auto& r = registry();
    for (int i = r.size() - 1; i >= 0; --i) {
        if (r[i].window.isNull() || r[i].window.data() == window)
            r.remove(i);
    }
    // A closed window handles nothing more; its waiting senders go on.
    auto& p = pendingDeliveries();
    for (int i = p.size() - 1; i >= 0; --i) {
        if (p[i].window != window)
            continue;
        if (const std::shared_ptr<Delivery> d = p[i].delivery.lock())
            d->cancel();
        p.remove(i);
    }
}

int WindowNotifier::queuedFor(QObject* window)
{
    QMutexLocker lock(&registryMutex());
    for (const Registration& reg : registry()) {
        if (reg.window.data() == window)
            return reg.queued->load();
    }
    return 0;
}

bool WindowNotifier::findWindow(const QString& title)
{
    QMutexLocker lock(&registryMutex());
    for (const Registration& reg : registry()) {
        if (reg.title == title && !reg.window.isNull())
            return true;
    }
    return false;
}

bool WindowNotifier::send(const QString& title, quint32 message, quint32 wParam, quint32 lParam)
{
    auto delivery = std::make_shared<Delivery>();
    QPointer<QObject> target;
    WindowMessageReceiver* receiver = nullptr;
    std::shared_ptr<std::atomic<int>> queued;
    bool direct = false;
    {
        // The call is queued while the registry is locked: a window that is
        // being closed or destroyed unregisters under this lock, so it either
        // is gone from the registry or cancels this delivery.
        QMutexLocker lock(&registryMutex());
        for (const Registration& reg : registry()) {
            if (reg.title == title && !reg.window.isNull()) {
                target = reg.window;
                receiver = reg.receiver;
                queued = reg.queued;
                break;
            }
        }
        if (target.isNull())
            return false;
        direct = target->thread() == QThread::currentThread();
        if (!direct) {
            auto completion = std::make_shared<Completion>(delivery);
            ++*queued;
            const bool posted = QMetaObject::invokeMethod(
                target.data(),
                [target, receiver, message, wParam, lParam, completion, queued]() {
                    --*queued;
                    if (target.isNull() || !completion->delivery().begin())
                        return;
                    // Posted events queued behind this one are sent only after
                    // a wake-up; without one a handler running a nested event
                    // loop would hold them back (glib dispatcher) until
                    // something new is posted.
                    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                        dispatcher->wakeUp();
                    receiver->windowMessage(message, wParam, lParam);
                },
                Qt::QueuedConnection);
            completion.reset(); // only the queued call holds it now
            if (!posted) {
                --*queued;
                return false;
            }
            forgetFinishedDeliveries();
            pendingDeliveries().append(Pending{target.data(), delivery});
        }
    }
    if (direct) {
        // Already on the window's thread: a queued call would wait for ourselves.
        // Only this thread can destroy the window, so it is still there.
        receiver->windowMessage(message, wParam, lParam);
        return true;
    }
    return delivery->wait();
}

void sendMessageToWin(quint32 pid, ErrorLog* errlog, const QString& fromuri, int alarm)
{
    if (fromuri != QLatin1String("o2"))
        return;
    VARNEL_RUN_LOGGED(errlog, QStringLiteral("sendMessageToWin"), [&] {
        const quint32 wParam = pid / 1000;
        const quint32 lParam = pid % 1000;
        if (WindowNotifier::findWindow(MAIN_WINDOW_TITLE))
            WindowNotifier::send(MAIN_WINDOW_TITLE, alarm == 0 ? WM_REFRESH : WM_REFRESH_ALARM, wParam, lParam);
    });
}

} // namespace varnel
