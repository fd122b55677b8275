#pragma once
// A file being written in the folder it is meant for, that gets its name only
// when it is complete: place() flushes it to disk and names it in one step.
// Until then it has no name (O_TMPFILE) or, where the file system cannot do
// that, a hidden temporary one; without place() it is removed again. So a
// failed export never leaves a file behind, and one killed midway leaves
// nothing either (or, on such a file system, its hidden temporary file).
#include <QByteArray>
#include <QString>

namespace varnel {

class PendingFile {
public:
    // A new empty file in `folder`; error() says why there is none.
    explicit PendingFile(const QString& folder);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString& error() const { return m_error; }

    // Where a library that opens files by name writes the content.
    QString writePath() const;
    // Writes `content` from the start; false (error() set) on failure.
    bool write(const QByteArray& content);

    enum class Existing { Replace, Keep };
    enum class Placed { Done, NameTaken, Failed };
    // Flushes the content and gives the file the name `path` (in the folder
    // it was made in). With Existing::Keep a file of that name is left alone
    // and NameTaken returned; with Replace it is replaced, keeping its
    // permissions (a new file gets 0644). Failed: error() says why.
    Placed place(const QString& path, Existing existing);

private:
    bool fail(const char* what);
    Placed failed(const char* what);

    int m_fd = -1;
    QByteArray m_tempName; // the hidden name where there is one, else empty
    bool m_placed = false;
    QString m_error;
};

} // namespace varnel
