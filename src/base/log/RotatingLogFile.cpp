#include "log/RotatingLogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include "common/Clock.h"
#include "common/VarnelError.h"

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

} // namespace

RotatingLogFile::RotatingLogFile(const QString& filePath, const QString& unit, int interval,
                                 const QString& separator, Stamp stamp, Clock* clock)
    : m_path(filePath), m_separator(separator), m_stamp(stamp),
      m_clock(clock ? clock : Clock::system())
{
    const qint64 unitLength = unitMs(unit);
    if (unitLength == 0)
        throw VarnelError(QStringLiteral("log %1: rotation unit \"%2\" is not one of S, M, H, D")
                              .arg(filePath, unit));
    if (interval < 1)
        throw VarnelError(
            QStringLiteral("log %1: rotation interval %2 is not a positive whole number")
                .arg(filePath)
                .arg(interval));
    m_intervalMs = unitLength * interval;

    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath()))
        throw VarnelError(QStringLiteral("log directory %1 cannot be created").arg(info.absolutePath()));
    const bool existed = info.exists();
    const qint64 lastChange = existed ? info.lastModified().toMSecsSinceEpoch() : 0;

    m_file.setFileName(filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw VarnelError(QStringLiteral("log file %1 cannot be opened: %2").arg(filePath, m_file.errorString()));
    m_rotateAtMs = (existed ? lastChange : m_clock->nowMs()) + m_intervalMs;
}

bool RotatingLogFile::reopen(QIODevice::OpenMode mode)
{
    if (m_file.isOpen())
        m_file.close();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return m_file.open(QIODevice::WriteOnly | mode);
}

void RotatingLogFile::rotateIfDue(qint64 nowMs)
{
    if (nowMs < m_rotateAtMs)
        return;
    // Named after the start of the interval that has just ended.
    const QString suffix =
        QDateTime::fromMSecsSinceEpoch(m_rotateAtMs - m_intervalMs).toString(QStringLiteral("yyyyMMdd"));
    const QString rotated = m_path + QLatin1Char('.') + suffix;
    m_file.close();
    if (QFile::exists(rotated))
        QFile::remove(rotated);
    if (QFile::rename(m_path, rotated))
        reopen(QIODevice::Truncate);
    else
        reopen(QIODevice::Append);  // keep logging into the old file rather than lose lines
    m_rotateAtMs = nowMs + m_intervalMs;
}

QByteArray RotatingLogFile::formatLine(qint64 nowMs, const QString& separator, Stamp stamp, const QString& message)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(nowMs);
    QString line = t.toString(stamp == Stamp::Milliseconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    line += separator;
    line += message;
    line += QLatin1Char('\n');
    return line.toLocal8Bit();
}

void RotatingLogFile::appendLocked(qint64 nowMs, const QString& message)
{
    if (!m_file.isOpen() && !reopen(QIODevice::Append))
        return;
    // A short or failed write is dropped: logging never stops the caller.
    m_file.write(formatLine(nowMs, m_separator, m_stamp, message));
}

bool RotatingLogFile::appendOnce(const QString& filePath, const QString& separator, Stamp stamp,
                                 const QString& message, Clock* clock)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = formatLine((clock ? clock : Clock::system())->nowMs(), separator, stamp, message);
    // One write of the whole line: O_APPEND keeps it whole beside another writer.
    return file.write(line) == line.size() && file.flush();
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
        for (const QString& m : messages)
            appendLocked(now, m);
        m_file.flush();
    } catch (...) {
        // Swallowed: a log line must never end the operation that wrote it.
    }
}

} // namespace varnel
