#include "log/RotatingLogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Clock.h"
#include "common/FileModes.h"
#include "common/LogText.h"
#include "common/VarnelError.h"
#include "log/LogBudget.h"

namespace varnel {

namespace {

qint64 unitMs(const QString& unit)
{
    const QString u = unit.trimmed().toUpper();
    if (u == QLatin1String("S"))
        return 1000;
    if (u == QLatin1String("M"))
        return 60 * 1000;
    if (u == QLatin1String("H"))
        return 60 * 60 * 1000;
    if (u == QLatin1String("D"))
        return 24 * 60 * 60 * 1000;
    return 0;
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

RotatingLogFile::RotatingLogFile(const QString& filePath, const QString& unit, int interval, const QString& separator,
                                 Stamp stamp, Clock* clock)
    : m_path(filePath), m_separator(separator), m_stamp(stamp), m_clock(clock ? clock : Clock::system())
{
    const qint64 unitLength = unitMs(unit);
    if (unitLength == 0)
        throw VarnelError(QStringLiteral("log %1: rotation unit \"%2\" is not one of S, M, H, D").arg(filePath, unit));
    if (interval < 1)
        throw VarnelError(
            QStringLiteral("log %1: rotation interval %2 is not a positive whole number").arg(filePath).arg(interval));
    m_intervalMs = unitLength * interval;

    const QFileInfo info(filePath);
    QString why;
    if (!makeDirectories(info.absolutePath(), kPrivateDirMode, &why))
        throw VarnelError(QStringLiteral("log directory %1 cannot be created: %2").arg(info.absolutePath(), why));
    const bool existed = info.exists();
    const qint64 lastChange = existed ? info.lastModified().toMSecsSinceEpoch() : 0;

    if (!openFile(false))
        throw VarnelError(QStringLiteral("log file %1 cannot be opened: %2")
                              .arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
    m_rotateAtMs = (existed ? lastChange : m_clock->nowMs()) + m_intervalMs;
}

RotatingLogFile::~RotatingLogFile()
{
    if (m_budget)
        m_budget->remove(m_path);
    closeFile();
}

void RotatingLogFile::limitTo(std::shared_ptr<LogBudget> budget)
{
    QMutexLocker lock(&m_mutex);
    if (m_budget)
        m_budget->remove(m_path);
    m_budget = std::move(budget);
    if (m_budget)
        m_budget->add(m_path);
}

bool RotatingLogFile::openFile(bool truncate)
{
    closeFile();
    makeDirectories(QFileInfo(m_path).absolutePath(), kPrivateDirMode);
    const bool isNew = !exists(m_path);
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), kPrivateFileMode);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A new file exactly so, whatever the umask; an older one made under a
        // loose umask loses what goes beyond it.
        const mode_t mode = isNew ? kPrivateFileMode : (st.st_mode & kPrivateFileMode);
        if ((st.st_mode & 07777) != mode)
            ::fchmod(fd, mode);
        m_size = st.st_size;
    } else {
        m_size = 0;
    }
    m_fd = fd;
    return true;
}

void RotatingLogFile::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString RotatingLogFile::intervalSuffix() const
{
    // Named after the start of the interval the lines belong to.
    return QDateTime::fromMSecsSinceEpoch(m_rotateAtMs - m_intervalMs).toString(QStringLiteral("yyyyMMdd"));
}

void RotatingLogFile::rotateTo(const QString& target)
{
    std::unique_lock<std::mutex> hold;
    if (m_budget)
        hold = m_budget->hold();
    closeFile();
    const bool renamed = ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) == 0;
    // Keep logging into the old file rather than lose lines.
    openFile(renamed);
}

void RotatingLogFile::rotateIfDue(qint64 nowMs)
{
    if (nowMs < m_rotateAtMs)
        return;
    // A rotated file of the same name is replaced.
    rotateTo(m_path + QLatin1Char('.') + intervalSuffix());
    m_rotateAtMs = nowMs + m_intervalMs;
}

QString RotatingLogFile::formatLine(qint64 nowMs, const QString& separator, Stamp stamp, const QString& message)
{
    QString line = QDateTime::fromMSecsSinceEpoch(nowMs).toString(stamp == Stamp::Milliseconds
                                                                      ? QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")
                                                                      : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    line += separator;
    QString text = redactUrlCredentials(message);
    if (text.size() > kMaxMessageLength)
        text = text.left(kMaxMessageLength) +
               QStringLiteral(" ... (%1 more characters cut)").arg(text.size() - kMaxMessageLength);
    line += text;
    line += QLatin1Char('\n');
    return line;
}

bool RotatingLogFile::appendOnce(const QString& filePath, const QString& separator, Stamp stamp, const QString& message,
                                 Clock* clock)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line =
        formatLine((clock ? clock : Clock::system())->nowMs(), separator, stamp, message).toLocal8Bit();
    // One write of the whole line: O_APPEND keeps it whole beside another writer.
    return file.write(line) == line.size() && file.flush();
}

void RotatingLogFile::rotatePiece()
{
    // Past the highest number of the interval, not into a gap the budget left
    // by deleting the oldest: the numbers keep the order of the pieces.
    const QFileInfo live(m_path);
    const QString prefix = live.fileName() + QLatin1Char('.') + intervalSuffix() + QLatin1Char('.');
    int highest = 0;
    for (const QString& name : live.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files))
        highest = std::max(highest, name.mid(prefix.size()).toInt());
    rotateTo(live.absoluteDir().filePath(prefix + QString::number(highest + 1)));
}

void RotatingLogFile::append(const QByteArray& bytes)
{
    if (m_fd < 0 && !openFile(false))
        return;
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Full or failing disk: no half line stays behind.
            if (before >= 0 && ::ftruncate(m_fd, before) != 0) {
                // Nothing more to do; the next write tries again.
            }
            m_size = before >= 0 ? before : m_size;
            return;
        }
        p += n;
        left -= n;
    }
    m_size = (before >= 0 ? before : m_size) + bytes.size();
}

void RotatingLogFile::writeLine(const QString& message)
{
    writeLines(QStringList{message});
}

void RotatingLogFile::writeLines(const QStringList& messages)
{
    QMutexLocker lock(&m_mutex);
    try {
        const qint64 now = m_clock->nowMs();
        rotateIfDue(now);
        QString text;
        for (const QString& m : messages)
            text += formatLine(now, m_separator, m_stamp, m);
        const QByteArray bytes = text.toLocal8Bit();
        if (m_budget) {
            if (m_size > 0 && m_size + bytes.size() > m_budget->pieceBytes())
                rotatePiece();
            // Over the limit with nothing left to delete: the lines go, not the disk.
            if (!m_budget->reserve(bytes.size()))
                return;
        }
        append(bytes);
    } catch (...) {
        // Swallowed: a log line must never end the operation that wrote it.
    }
}

} // namespace varnel
