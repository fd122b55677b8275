#include "settings/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/FileModes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

QString sysError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes all of `content`, retrying short writes and interrupts.
bool writeAll(int fd, const QByteArray& content)
{
    const char* p = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QString AtomicFileWriter::write(const QString& path, const QByteArray& content, Access access)
{
    // Follow a symbolic link so the link itself survives the rename.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray dirName = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray tmpl = QFile::encodeName(QFileInfo(target).absoluteFilePath()) + ".tmp.XXXXXX";

    // Keep the old file's permissions (within the private mode when asked);
    // a new file gets the usual 0644, or the private mode.
    const bool isPrivate = access == Access::Private;
    mode_t mode = isPrivate ? kPrivateFileMode : 0644;
    struct stat st {};
    if (::stat(targetName.constData(), &st) == 0)
        mode = st.st_mode & (isPrivate ? kPrivateFileMode : 07777);

    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return sysError("cannot create a temporary file");

    QString error;
    if (!writeAll(fd, content))
        error = sysError("write failed");
    else if (::fchmod(fd, mode) != 0)
        error = sysError("cannot set permissions");
    else if (::fsync(fd) != 0)
        error = sysError("flush to disk failed");
    if (::close(fd) != 0 && error.isEmpty())
        error = sysError("close failed");
    if (error.isEmpty() && ::rename(tmpl.constData(), targetName.constData()) != 0)
        error = sysError("rename failed");
    if (!error.isEmpty()) {
        ::unlink(tmpl.constData());
        return error;
    }

    // Make the rename itself durable; a failure here loses nothing already written.
    const int dfd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

} // namespace varnel
