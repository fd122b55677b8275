#pragma once
// Replaces a file in one step: the new content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the old file, so a crash
// leaves either the old or the new file, never a truncated one.
#include <QByteArray>
#include <QString>

namespace varnel {

class AtomicFileWriter {
public:
    enum class Access {
        Shared,  // the old file's permissions; a new file 0644 (exports)
        Private, // 0640 at most: the old file's permissions within it, a new
                 // file exactly that, whatever the umask (the settings file)
    };

    // Returns an empty text on success, else what went wrong. On failure the old
    // file is untouched and no temporary file is left behind.
    static QString write(const QString& path, const QByteArray& content, Access access = Access::Shared);
};

} // namespace varnel
