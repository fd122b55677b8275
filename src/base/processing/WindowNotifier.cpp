#include "processing/WindowNotifier.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <exception>
#include <memory>

#include "log/ErrorLog.h"

namespace varnel {

namespace {

struct Registration {
    QString title;
    QPointer<QObject> window;
    WindowMessageReceiver* receiver = nullptr;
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

// Wakes the sender once the delivery is over: when the call ran, or when Qt
// discarded the queued call because the window died first.
class Completion {
public:
    void finish()
    {
        QMutexLocker lock(&m_mutex);
        m_done = true;
        m_cond.wakeAll();
    }
    void wait()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_done)
            m_cond.wait(&m_mutex);
    }

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    bool m_done = false;
};

struct FinishOnDestruction {
    explicit FinishOnDestruction(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
    ~FinishOnDestruction() { completion->finish(); }
    FinishOnDestruction(const FinishOnDestruction&) = delete;
    FinishOnDestruction& operator=(const FinishOnDestruction&) = delete;
    std::shared_ptr<Completion> completion;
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
    auto completion = std::make_shared<Completion>();
    QPointer<QObject> target;
    WindowMessageReceiver* receiver = nullptr;
    bool direct = false;
    {
        // The call is queued while the registry is locked: a window that is
        // being destroyed unregisters under this lock, so it is either gone
        // from the registry or still alive when the call is queued.
        QMutexLocker lock(&registryMutex());
        for (const Registration& reg : registry()) {
            if (reg.title == title && !reg.window.isNull()) {
                target = reg.window;
                receiver = reg.receiver;
                break;
            }
        }
        if (target.isNull())
            return false;
        direct = target->thread() == QThread::currentThread();
        if (!direct) {
            auto finisher = std::make_shared<FinishOnDestruction>(completion);
            const bool queued = QMetaObject::invokeMethod(
                target.data(),
                [target, receiver, message, wParam, lParam, finisher]() {
                    if (!target.isNull())
                        receiver->windowMessage(message, wParam, lParam);
                },
                Qt::QueuedConnection);
            finisher.reset();  // only the queued call holds it now
            if (!queued)
                return false;
        }
    }
    if (direct) {
        // Already on the window's thread: a queued call would wait for ourselves.
        // Only this thread can destroy the window, so it is still there.
        if (target.isNull())
            return false;
        receiver->windowMessage(message, wParam, lParam);
        return true;
    }
    completion->wait();
    return true;
}

void sendMessageToWin(quint32 pid, ErrorLog* errlog, const QString& fromuri, int alarm)
{
    if (fromuri != QLatin1String("o2"))
        return;
    try {
        const quint32 wParam = pid / 1000;
        const quint32 lParam = pid % 1000;
        if (!WindowNotifier::findWindow(MAIN_WINDOW_TITLE))
            return;
        WindowNotifier::send(MAIN_WINDOW_TITLE, alarm == 0 ? WM_REFRESH : WM_REFRESH_ALARM, wParam, lParam);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(errlog, QStringLiteral("sendMessageToWin: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace varnel
