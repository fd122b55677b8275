#include "PtyPort.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace varnel::sim {

namespace {
QString sysError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

PtyPort::~PtyPort()
{
    removeLink();
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyPort::open(QString* error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0) {
        *error = sysError("posix_openpt");
        return false;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = sysError("grantpt/unlockpt");
        return false;
    }
    const char* name = ::ptsname(m_master);
    if (!name) {
        *error = sysError("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Open the slave once to put the line in raw mode; closing it again makes
    // the master report a hang-up until the station opens the port, which is
    // how the simulator knows when to start talking.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = sysError("open slave");
        return false;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
    return true;
}

bool PtyPort::createLink(const QString& linkPath, QString* error)
{
    const QByteArray path = QFile::encodeName(linkPath);
    const QFileInfo info(linkPath);
    if (info.isSymLink()) {
        if (::unlink(path.constData()) != 0) {
            *error = sysError("unlink old link");
            return false;
        }
    } else if (info.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(linkPath);
        return false;
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), path.constData()) != 0) {
        *error = sysError("symlink");
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void PtyPort::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    // Only remove the link if it still points at our line.
    const QFileInfo info(m_linkPath);
    if (info.isSymLink() && info.symLinkTarget() == m_slavePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
    m_linkPath.clear();
}

bool PtyPort::peerOpen() const
{
    if (m_master < 0)
        return false;
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & POLLHUP) == 0;
}

QByteArray PtyPort::readAvailable()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        break; // EAGAIN (nothing more) or EIO (no peer)
    }
    return out;
}

bool PtyPort::write(const QByteArray& bytes, QString* error)
{
    if (m_baud <= 0)
        return writeAll(bytes.constData(), bytes.size(), error);
    // Start bit, eight data bits, stop bit: byte i leaves i byte-times after
    // the first. Deadlines from the start, so a late wake-up sends what is due
    // at once instead of stretching the frame.
    const qint64 nsPerByte = 10'000'000'000LL / m_baud;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const auto elapsedNs = [&start] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec - start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - start.tv_nsec);
    };
    for (qint64 sent = 0; sent < bytes.size();) {
        const qint64 elapsed = elapsedNs();
        const qint64 due = std::min<qint64>(bytes.size(), elapsed / nsPerByte + 1);
        if (due > sent) {
            if (!writeAll(bytes.constData() + sent, due - sent, error))
                return false;
            sent = due;
            continue;
        }
        const qint64 wait = sent * nsPerByte - elapsed;
        const timespec pause{time_t(wait / 1'000'000'000LL), long(wait % 1'000'000'000LL)};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

bool PtyPort::writeAll(const char* data, qint64 size, QString* error)
{
    qint64 done = 0;
    int stalls = 0;
    while (done < size) {
        const ssize_t n = ::write(m_master, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && ++stalls < 50) {
            ::usleep(1000);
            continue;
        }
        *error = sysError("write");
        return false;
    }
    return true;
}

} // namespace varnel::sim
