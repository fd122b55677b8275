#include "StopOnSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/VarnelError.h"

namespace varnel {

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_pending = 0;

const int kSignals[] = {SIGTERM, SIGINT};

// Async-signal-safe only: write(2) and _exit(2).
extern "C" void onStopSignal(int signo)
{
    if (g_pending)
        ::_exit(128 + signo);
    g_pending = 1;
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what)
{
    throw VarnelError(QStringLiteral("stop on signal: %1: %2")
                          .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

StopOnSignal::StopOnSignal(std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), m_onStop(std::move(onStop))
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("cannot create the pipe");
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(); });

    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Worker threads blocked in poll or sleep carry on as if nothing happened.
    sa.sa_flags = SA_RESTART;
    for (int signo : kSignals) {
        if (::sigaction(signo, &sa, nullptr) != 0)
            fail("cannot install the handler");
    }
}

StopOnSignal::~StopOnSignal()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int signo : kSignals)
        ::sigaction(signo, &sa, nullptr);
}

QString StopOnSignal::signalName(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QString::number(signo);
    }
}

void StopOnSignal::readPipe()
{
    unsigned char b = 0;
    int signo = 0;
    while (::read(g_pipe[0], &b, 1) == 1)
        signo = b;
    if (signo != 0 && m_onStop)
        m_onStop(signo);
}

} // namespace varnel
