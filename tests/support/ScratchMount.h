#pragma once
// A small filesystem of a test's own: a tmpfs of a given size mounted on a
// fresh folder, unmounted when the object goes. A test that needs one skips
// with reason() where it cannot mount (not root, no right to mount here).
#include <QString>
#include <QTemporaryDir>

namespace varnel::test {

class ScratchMount {
public:
    explicit ScratchMount(qint64 bytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool ok() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace varnel::test
