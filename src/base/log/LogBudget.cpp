#include "log/LogBudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "common/VarnelError.h"

namespace varnel {

namespace {

bool isRotatedName(const QString& fileName, const QString& liveName)
{
    static const QRegularExpression suffix(QStringLiteral("^\\.\\d{8}(\\.\\d+)?$"));
    return fileName.startsWith(liveName) && suffix.match(fileName.mid(liveName.size())).hasMatch();
}

} // namespace

LogBudget::LogBudget(qint64 totalBytes) : m_total(totalBytes)
{
    if (totalBytes < kMinimumBytes)
        throw VarnelError(
            QStringLiteral("a log budget of %1 bytes is too small (%2 at least)").arg(totalBytes).arg(kMinimumBytes));
}

void LogBudget::add(const QString& livePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString path = QFileInfo(livePath).absoluteFilePath();
    if (!m_logs.contains(path))
        m_logs.append(path);
    m_used = scanLocked(nullptr);
}

void LogBudget::remove(const QString& livePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logs.removeAll(QFileInfo(livePath).absoluteFilePath());
    m_used = scanLocked(nullptr);
}

qint64 LogBudget::usedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return scanLocked(nullptr);
}

qint64 LogBudget::scanLocked(QList<File>* rotated) const
{
    qint64 total = 0;
    for (const QString& live : m_logs) {
        const QFileInfo info(live);
        const QString liveName = info.fileName();
        const QDir dir = info.absoluteDir();
        const QStringList names = dir.entryList({liveName + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            const bool isLive = name == liveName;
            if (!isLive && !isRotatedName(name, liveName))
                continue;
            const QString path = dir.filePath(name);
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            total += st.st_size;
            if (!isLive && rotated)
                rotated->append(
                    {path, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec});
        }
    }
    if (rotated)
        std::sort(rotated->begin(), rotated->end(), [](const File& a, const File& b) {
            return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.path < b.path;
        });
    return total;
}

bool LogBudget::reserve(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_used + bytes <= m_total) {
        m_used += bytes;
        return true;
    }
    // Down to a piece below the limit, so the next look is a piece of writing away.
    QList<File> rotated;
    qint64 used = scanLocked(&rotated);
    const qint64 target = m_total - pieceBytes();
    for (const File& f : rotated) {
        if (used + bytes <= target)
            break;
        if (::unlink(QFile::encodeName(f.path).constData()) == 0)
            used -= f.size;
    }
    if (used + bytes > m_total) {
        m_used = used;
        return false;
    }
    m_used = used + bytes;
    return true;
}

} // namespace varnel
