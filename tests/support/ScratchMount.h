#pragma once
// A filesystem fault made for real, for one test: a small tmpfs over a
// folder (a disk that fills up), or a folder bound read-only onto itself
// (a read-only mount). Undone on destruction. Needs the right to mount
// (root, as CI runs); without it ok() is false and why() says so, for the
// test to skip with that message.
#include <QString>

namespace varnel::test {

class ScratchMount {
public:
    // A tmpfs of `bytes` over `folder`; what the folder held is copied in first.
    static ScratchMount tmpfs(const QString& folder, qint64 bytes);
    // `folder` bound onto itself, then made read-only.
    static ScratchMount readOnly(const QString& folder);

    ScratchMount(ScratchMount&& other) noexcept;
    ScratchMount& operator=(ScratchMount&&) = delete;
    ScratchMount(const ScratchMount&) = delete;
    ~ScratchMount();

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    // Undoes the mount now (the folder shows what it held before).
    void undo();

private:
    ScratchMount() = default;
    QString m_folder;
    bool m_mounted = false;
    QString m_why;
};

// Fills the filesystem that holds `folder` with a file of its own until no
// byte is left; returns the file's path (remove it to free the space).
QString fillFilesystem(const QString& folder);

} // namespace varnel::test
