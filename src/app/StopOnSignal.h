#pragma once
// Turns SIGTERM and SIGINT into an orderly stop. The signal handler only
// writes the signal number into a pipe; a socket notifier on the GUI thread
// reads it and calls `onStop`, which ends the event loop the way closing the
// main window does. A second signal while the first is still pending ends the
// process on the spot, so Ctrl-C twice always works.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace varnel {

class StopOnSignal : public QObject {
public:
    // Installs the handlers; throws VarnelError when the pipe or a handler
    // cannot be set up (the default actions then stay in force).
    explicit StopOnSignal(std::function<void(int signo)> onStop, QObject* parent = nullptr);
    ~StopOnSignal() override;

    // "SIGTERM", "SIGINT" or the number.
    static QString signalName(int signo);

private:
    void readPipe();
    std::function<void(int)> m_onStop;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace varnel
