#include "support/PtyFixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace varnel::test {

namespace {
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

PtyFixture::PtyFixture()
{
    char name[256] = {};
    termios tio{};
    ::cfmakeraw(&tio);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, name, &tio, nullptr) != 0)
        return;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyFixture::~PtyFixture()
{
    closeMaster();
}

void PtyFixture::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

bool PtyFixture::write(const QByteArray& bytes)
{
    int done = 0;
    const qint64 deadline = nowMs() + 2000;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<int>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && nowMs() < deadline) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

qint64 PtyFixture::writePaced(const QByteArray& bytes, int perByteUs)
{
    using namespace std::chrono;
    qint64 longest = 0;
    auto due = steady_clock::now();
    auto previous = due;
    for (int i = 0; i < bytes.size(); ++i) {
        // Sleeping, not spinning: a spinning writer is the first to be
        // preempted on a busy machine. Late wake-ups are caught up below, so
        // the average rate is the line's.
        std::this_thread::sleep_until(due);
        if (!write(bytes.mid(i, 1)))
            return -1;
        const auto now = steady_clock::now();
        if (i > 0)
            longest = std::max<qint64>(longest, duration_cast<microseconds>(now - previous).count());
        previous = now;
        due += microseconds(perByteUs);
        // Behind schedule (descheduled): go on from now, the gap is recorded.
        if (due < now)
            due = now;
    }
    return longest;
}

int PtyFixture::unreadByStation() const
{
    int n = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &n) != 0)
        return -1;
    return n;
}

void PtyFixture::pump(int timeoutMs)
{
    if (m_master < 0)
        return;
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_received.append(buf, static_cast<int>(n));
    }
}

QByteArray PtyFixture::waitForBytes(int n, int deadlineMs)
{
    const qint64 deadline = nowMs() + deadlineMs;
    while (m_received.size() < n) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            break;
        pump(static_cast<int>(qMin<qint64>(left, 20)));
    }
    const QByteArray out = m_received.left(n);
    m_received.remove(0, out.size());
    return out;
}

QByteArray PtyFixture::readFor(int ms)
{
    const qint64 deadline = nowMs() + ms;
    qint64 left = ms;
    do {
        pump(static_cast<int>(std::max<qint64>(left, 0)));
        left = deadline - nowMs();
    } while (left > 0);
    QByteArray out = m_received;
    m_received.clear();
    return out;
}

bool waitUntil(const std::function<bool()>& condition, int deadlineMs)
{
    const qint64 deadline = nowMs() + deadlineMs;
    while (!condition()) {
        if (nowMs() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace varnel::test
