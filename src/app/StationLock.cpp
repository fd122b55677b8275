#include "StationLock.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileModes.h"

namespace varnel {

namespace {

// The holder writes its pid right after taking the lock; a start that comes
// in between reads an empty file for a moment.
constexpr int kPidReadTries = 20;
constexpr int kPidReadPauseMs = 10;

qint64 readPid(int fd)
{
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    // The first line: a longer pid written before may still trail it.
    const QByteArray text = QByteArray(buf, static_cast<int>(n)).split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// Written over the old text first, then cut to length: a reader never finds
// the file empty once a pid was there. False when it could not be written (a
// full disk): the lock holds all the same, only a second start cannot name
// the holder.
bool writePid(int fd)
{
    const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    return ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size() &&
           ::ftruncate(fd, text.size()) == 0;
}

// A lock file another account left (a station once started by hand as
// root) cannot take this station's pid, and a stale pid there would point
// the package's scripts at another process. A file of this station's own,
// locked before it is renamed into place, takes its name; the old one stays
// locked as well, for a start that opened it before the rename.
void replaceForeignFile(const QByteArray& name)
{
    QByteArray temp = name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fchmod(fd, 0644) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::unlink(temp.constData());
        ::close(fd);
        return;
    }
    writePid(fd);
    if (::rename(temp.constData(), name.constData()) != 0) {
        ::unlink(temp.constData());
        ::close(fd);
    }
    // Renamed: fd stays open, it holds the lock under the file's name now.
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

QString StationLock::lockPath(const QString& programDir)
{
    return programDir + QStringLiteral("/log/station.lock");
}

StationLock::Outcome StationLock::acquire(const QString& programDir)
{
    m_holderPid = 0;
    m_problem.clear();
    const QString path = lockPath(programDir);
    // The error log's directory, which start-up makes anyway.
    const QString dir = programDir + QStringLiteral("/log");
    QString why;
    if (!makeDirectories(dir, kPrivateDirMode, &why)) {
        m_problem = QStringLiteral("directory %1 cannot be created: %2").arg(dir, why);
        return Outcome::Failed;
    }
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A file left by another account, or a read-only directory: a lock on a
    // read-only descriptor holds all the same.
    const bool foreign = fd < 0 && errno == EACCES;
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_problem = QStringLiteral("lock file %1 cannot be opened: %2").arg(path, errnoText(errno));
        return Outcome::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            for (int i = 0; i < kPidReadTries && m_holderPid == 0; ++i) {
                m_holderPid = readPid(fd);
                if (m_holderPid == 0)
                    QThread::msleep(kPidReadPauseMs);
            }
            ::close(fd);
            return Outcome::HeldByAnother;
        }
        ::close(fd);
        m_problem = QStringLiteral("lock file %1 cannot be locked: %2").arg(path, errnoText(err));
        return Outcome::Failed;
    }
    if (foreign)
        replaceForeignFile(name);
    else
        writePid(fd);
    // fd stays open for the life of the process: that is the lock.
    return Outcome::Taken;
}

} // namespace varnel
