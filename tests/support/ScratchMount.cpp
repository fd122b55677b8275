#include "support/ScratchMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace varnel::test {

namespace {
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}
} // namespace

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_mounted(other.m_mounted), m_why(std::move(other.m_why))
{
    other.m_mounted = false;
}

ScratchMount::~ScratchMount()
{
    undo();
}

void ScratchMount::undo()
{
    if (!m_mounted)
        return;
    if (::umount2(native(m_folder).constData(), 0) != 0)
        ::umount2(native(m_folder).constData(), MNT_DETACH);
    m_mounted = false;
}

ScratchMount ScratchMount::tmpfs(const QString& folder, qint64 bytes)
{
    ScratchMount m;
    m.m_folder = folder;
    // What the folder holds is hidden by the mount: keep a copy to put back in.
    QTemporaryDir saved;
    if (!saved.isValid() || !copyTree(folder, saved.path())) {
        m.m_why = QStringLiteral("cannot copy %1 aside").arg(folder);
        return m;
    }
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(bytes) + QByteArrayLiteral(",mode=0755");
    if (::mount("tmpfs", native(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m.m_why = errnoText("cannot mount a tmpfs (needs root)");
        return m;
    }
    m.m_mounted = true;
    if (!copyTree(saved.path(), folder)) {
        m.undo();
        m.m_why = QStringLiteral("cannot copy the folder's files into the tmpfs");
    }
    return m;
}

ScratchMount ScratchMount::readOnly(const QString& folder)
{
    ScratchMount m;
    m.m_folder = folder;
    const QByteArray path = native(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m.m_why = errnoText("cannot bind-mount (needs root)");
        return m;
    }
    m.m_mounted = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        m.m_why = errnoText("cannot make the bind mount read-only");
        m.undo();
    }
    return m;
}

QString fillFilesystem(const QString& folder)
{
    const QString path = folder + QStringLiteral("/filler");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return path;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
    // Whatever the last partial block left.
    while (f.write("x", 1) == 1) {
    }
    return path;
}

} // namespace varnel::test
