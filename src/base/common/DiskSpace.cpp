#include "common/DiskSpace.h"

#include <QFile>
#include <sys/statvfs.h>

namespace varnel {

bool DiskSpace::low() const
{
    constexpr quint64 kFloorBytes = 1ULL << 30;
    return freeBytes < kFloorBytes || freeBytes * 20 < totalBytes;
}

std::optional<DiskSpace> DiskSpace::of(const QString& path)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    DiskSpace d;
    d.freeBytes = quint64(fs.f_bavail) * fs.f_frsize;
    d.totalBytes = quint64(fs.f_blocks) * fs.f_frsize;
    return d;
}

} // namespace varnel
