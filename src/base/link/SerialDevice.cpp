#include "link/SerialDevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace varnel {

namespace {

bool speedFor(qint64 baud, speed_t* out)
{
    static const struct {
        qint64 baud;
        speed_t speed;
    } table[] = {
        {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
        {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
        {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
    };
    for (const auto& row : table) {
        if (row.baud == baud) {
            *out = row.speed;
            return true;
        }
    }
    return false;
}

// UNIX98 pty slaves (/dev/pts/N) have majors 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

void SerialDevice::fail(const QString& what, int err) const
{
    throw SerialDeviceError(m_name, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))));
}

void SerialDevice::open(const QString& name, qint64 baud)
{
    close();
    m_name = name;
    speed_t speed;
    if (!speedFor(baud, &speed))
        throw SerialDeviceError(name, QStringLiteral("unsupported baud rate %1").arg(baud));

    const QByteArray path = name.toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open"), errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("not a serial line"), err);
    }
    // One reader per line: frames split between two readers are lost to
    // both. The lock keeps out another station (root included); TIOCEXCL
    // makes the kernel refuse any further open, a terminal program's too
    // (except by root). Not on a pseudo-terminal (the simulator's): there
    // the flag outlives the station until the master closes, so a station
    // killed with kill -9 would lock its own restart out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw SerialDeviceError(name, QStringLiteral("in use by another station"));
        fail(QStringLiteral("cannot lock"), err);
    }
    const bool exclusive = !isPseudoTerminal(fd);
    if (exclusive && ::ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("cannot open exclusively"), err);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("cannot configure"), err);
    }
    // Stale bytes from before the open belong to nobody.
    ::tcflush(fd, TCIFLUSH);
    m_fd = fd;
    m_exclusive = exclusive;
}

void SerialDevice::close()
{
    if (m_fd >= 0) {
        // Whoever opens the line next (a technician's terminal) may.
        if (m_exclusive)
            ::ioctl(m_fd, TIOCNXCL);
        m_exclusive = false;
        ::close(m_fd);
        m_fd = -1;
    }
}

int SerialDevice::bytesWaiting()
{
    if (m_fd < 0)
        throw SerialDeviceError(m_name, QStringLiteral("not open"));
    pollfd p{m_fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        fail(QStringLiteral("poll failed"), errno);
    if (p.revents & POLLNVAL)
        fail(QStringLiteral("poll failed"), EBADF);
    // A hung-up line still reports readable; the read would return nothing forever.
    if (p.revents & (POLLHUP | POLLERR))
        fail(QStringLiteral("line hung up"), EIO);
    int n = 0;
    if (::ioctl(m_fd, FIONREAD, &n) != 0)
        fail(QStringLiteral("cannot count waiting bytes"), errno);
    return n;
}

QByteArray SerialDevice::read(int maxBytes, int timeoutMs)
{
    return readUntil(maxBytes, timeoutMs, false);
}

QByteArray SerialDevice::readBurst(int maxBytes, int quietMs)
{
    return readUntil(maxBytes, quietMs, true);
}

QByteArray SerialDevice::readUntil(int maxBytes, int waitMs, bool restartOnByte)
{
    if (m_fd < 0)
        throw SerialDeviceError(m_name, QStringLiteral("not open"));
    QByteArray out;
    out.reserve(maxBytes);
    char buf[256];
    qint64 deadline = monotonicMs() + waitMs;
    while (out.size() < maxBytes) {
        const int want = qMin<int>(maxBytes - out.size(), static_cast<int>(sizeof buf));
        const ssize_t got = ::read(m_fd, buf, static_cast<size_t>(want));
        if (got > 0) {
            out.append(buf, static_cast<int>(got));
            if (restartOnByte)
                deadline = monotonicMs() + waitMs;
            continue;
        }
        // With VMIN = VTIME = 0 an empty line reads as 0 bytes, not EAGAIN.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail(QStringLiteral("read failed"), errno);
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno != EINTR)
            fail(QStringLiteral("poll failed"), errno);
        // Hung up: return what came; bytesWaiting reports it on the next cycle.
        if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            break;
    }
    return out;
}

void SerialDevice::write(const QByteArray& bytes, int timeoutMs)
{
    if (m_fd < 0)
        throw SerialDeviceError(m_name, QStringLiteral("not open"));
    const qint64 deadline = monotonicMs() + timeoutMs;
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail(QStringLiteral("write failed"), errno);
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            throw SerialDeviceError(m_name,
                                    QStringLiteral("write timed out after %1 of %2 bytes").arg(done).arg(bytes.size()));
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            fail(QStringLiteral("poll failed"), errno);
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            fail(QStringLiteral("line hung up"), EIO);
    }
}

bool SerialDevice::waitReadable(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, timeoutMs);
    return rc > 0;
}

} // namespace varnel
