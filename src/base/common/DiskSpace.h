#pragma once
// Free space of the filesystem that holds a path, as the station's own user
// may use it (blocks reserved for root do not count).
#include <QString>
#include <QtGlobal>
#include <optional>

namespace varnel {

struct DiskSpace {
    quint64 freeBytes = 0;
    quint64 totalBytes = 0;

    // Below 5 % of the filesystem or below 1 GiB.
    bool low() const;
    // In GiB, the unit the head bar shows as "GB".
    double freeGiB() const { return double(freeBytes) / double(1ULL << 30); }
    double totalGiB() const { return double(totalBytes) / double(1ULL << 30); }

    // Nothing when the filesystem cannot be asked (the path is gone).
    static std::optional<DiskSpace> of(const QString& path);
};

} // namespace varnel
