#include "export/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

void syncFolder(const QByteArray& folder)
{
    // Makes the new name itself durable; a failure here loses nothing written.
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

PendingFile::PendingFile(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(QDir(folder).absolutePath());
    m_fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return;
    const int tmpfileErrno = errno;
    // File systems without unnamed files (FAT, some network shares) refuse it
    // with one of these; any other failure is the folder's own.
    if (tmpfileErrno != EOPNOTSUPP && tmpfileErrno != EISDIR && tmpfileErrno != EINVAL) {
        errno = tmpfileErrno;
        fail("cannot create a file");
        return;
    }
    m_tempName = dir + "/.varnel-export.XXXXXX.tmp";
    m_fd = ::mkostemps(m_tempName.data(), 4, O_CLOEXEC);
    if (m_fd < 0) {
        m_tempName.clear();
        fail("cannot create a file");
    }
}

PendingFile::~PendingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempName.isEmpty() && !m_placed)
        ::unlink(m_tempName.constData());
}

bool PendingFile::fail(const char* what)
{
    m_error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

QString PendingFile::writePath() const
{
    if (m_fd < 0)
        return {};
    return QFile::decodeName(m_tempName.isEmpty() ? procPath(m_fd) : m_tempName);
}

bool PendingFile::write(const QByteArray& content)
{
    if (m_fd < 0)
        return false;
    if (::ftruncate(m_fd, 0) != 0)
        return fail("write failed");
    const char* p = content.constData();
    qint64 left = content.size();
    off_t at = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, p, static_cast<size_t>(left), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("write failed");
        }
        p += n;
        at += n;
        left -= n;
    }
    return true;
}

PendingFile::Placed PendingFile::failed(const char* what)
{
    fail(what);
    return Placed::Failed;
}

PendingFile::Placed PendingFile::place(const QString& path, Existing existing)
{
    if (m_fd < 0 || m_placed) {
        m_error = QStringLiteral("no file to place");
        return Placed::Failed;
    }
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    mode_t mode = 0644;
    struct stat st {};
    if (existing == Existing::Replace && ::stat(target.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    if (::fchmod(m_fd, mode) != 0)
        return failed("cannot set permissions");
    if (::fsync(m_fd) != 0)
        return failed("flush to disk failed");

    if (m_tempName.isEmpty()) {
        const QByteArray source = procPath(m_fd);
        const auto link = [&source](const QByteArray& name) {
            return ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
        };
        if (existing == Existing::Keep) {
            // A link never replaces a name: the check and the naming are one step.
            if (!link(target))
                return errno == EEXIST ? Placed::NameTaken : failed("cannot name the file");
        } else {
            // A hidden name first, then renamed over the old file in one step.
            QByteArray hidden;
            for (int n = 0;; ++n) {
                hidden = folder + "/.varnel-export." + QByteArray::number(::getpid()) + '.' + QByteArray::number(n);
                if (link(hidden))
                    break;
                if (errno != EEXIST || n >= 100)
                    return failed("cannot name the file");
            }
            if (::rename(hidden.constData(), target.constData()) != 0) {
                fail("rename failed");
                ::unlink(hidden.constData());
                return Placed::Failed;
            }
        }
    } else if (existing == Existing::Keep) {
        if (::renameat2(AT_FDCWD, m_tempName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                return Placed::NameTaken;
            if (errno != EINVAL && errno != ENOSYS)
                return failed("rename failed");
            // No such rename here: a link does not replace either.
            if (::link(m_tempName.constData(), target.constData()) != 0)
                return errno == EEXIST ? Placed::NameTaken : failed("cannot name the file");
            ::unlink(m_tempName.constData());
        }
    } else if (::rename(m_tempName.constData(), target.constData()) != 0) {
        return failed("rename failed");
    }
    m_placed = true;
    syncFolder(folder);
    return Placed::Done;
}

} // namespace varnel
