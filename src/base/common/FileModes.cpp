#include "common/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace varnel {

bool makeDirectories(const QString& path, mode_t mode, QString* error)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeDirectories(parent, mode, error))
        return false;
    const QByteArray name = QFile::encodeName(clean);
    if (::mkdir(name.constData(), mode) == 0) {
        // mkdir applies the umask; the mode is meant as given.
        ::chmod(name.constData(), mode);
        return true;
    }
    if (errno == EEXIST && QFileInfo(clean).isDir())
        return true; // made by someone else meanwhile
    if (error)
        *error = QStringLiteral("%1: %2").arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace varnel
