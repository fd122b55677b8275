#pragma once
// Window notifications on Linux: our stand-in for FindWindowW / IsWindow /
// SendMessageW. A window registers under its title while it is shown; a
// sender looks the title up anew for every message and delivers
// (message, wParam, lParam) to it on the window's (GUI) thread, blocking until
// the window has handled it. Sending from the window's own thread calls the
// handler directly, so it never deadlocks. A window that closes (unregisters)
// drops the messages it has not begun to handle and releases their senders.
// A message is over when windowMessage returns: an alarm's sender goes on as
// soon as the window has taken the alarm.
#include <QString>
#include <QtGlobal>

class QObject;

namespace varnel {

class ErrorLog;

constexpr quint32 WM_REFRESH = 50075;       // refresh the live pages
constexpr quint32 WM_REFRESH_ALARM = 50076; // refresh, then the alarm popup
// The instrument number of the processing thread's timed refresh, a carrier only.
constexpr quint32 TIMED_REFRESH_NUMBER = 1234;

// Implemented by the main window.
class WindowMessageReceiver {
public:
    virtual ~WindowMessageReceiver() = default;
    virtual void windowMessage(quint32 message, quint32 wParam, quint32 lParam) = 0;
};

class WindowNotifier {
public:
    // `window` is the QObject whose thread handles the messages (the window itself).
    static void registerWindow(const QString& title, QObject* window, WindowMessageReceiver* receiver);
    static void unregisterWindow(QObject* window);

    // True when a window with that title exists (FindWindowW + IsWindow).
    static bool findWindow(const QString& title);
    // Delivers synchronously; false when no window has the title or the window
    // closed before handling the message.
    static bool send(const QString& title, quint32 message, quint32 wParam, quint32 lParam);

    // Messages queued to the window from other threads whose handling has not
    // begun (the one being handled not counted): a receiver can tell the
    // last message of a burst.
    static int queuedFor(QObject* window);
};

// The main window's title, by which notifications find it.
inline const QString MAIN_WINDOW_TITLE = QStringLiteral("Varnel-Cloud");

// Tells the main window about new data: nothing unless fromuri is "o2";
// 50075 for alarm 0, 50076 otherwise; pid split into pid / 1000 and pid % 1000.
void sendMessageToWin(quint32 pid, ErrorLog* errlog, const QString& fromuri, int alarm = 0);

} // namespace varnel
