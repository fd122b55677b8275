#pragma once
// The modes of the files and folders the station makes itself. Logs and the
// settings file may name the cloud's address and the site's layout: they are
// for the operator's account and its group, never for everyone, and they
// must not depend on the umask the station happens to be started with.
#include <QString>
#include <sys/types.h>

namespace varnel {

constexpr mode_t kPrivateFileMode = 0640;
constexpr mode_t kPrivateDirMode = 0750;

// Creates `path` and any missing parent, each new folder with exactly `mode`.
// Folders that exist are left as they are. False with `error` set when one
// cannot be made.
bool makeDirectories(const QString& path, mode_t mode, QString* error = nullptr);

} // namespace varnel
