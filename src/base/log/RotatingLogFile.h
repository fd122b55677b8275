#pragma once
// A date-rotated text log file shared by several threads.
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace varnel {

class Clock;

class RotatingLogFile {
public:
    enum class Stamp { Seconds, Milliseconds };

    // unit "S", "M", "H" or "D"; throws VarnelError on a bad unit/interval or
    // when the file cannot be opened.
    RotatingLogFile(const QString& filePath, const QString& unit, int interval,
                    const QString& separator, Stamp stamp, Clock* clock);

    // Writes one whole line (rotating first when due); failures are swallowed.
    void writeLine(const QString& message);
    // Writes several lines in a row, with no other writer's line between them.
    void writeLines(const QStringList& messages);
    QString filePath() const { return m_path; }

    // Appends one line to `filePath` without opening it as a log: no
    // directory made, no rotation (another process owns that). False when
    // the file could not be written.
    static bool appendOnce(const QString& filePath, const QString& separator, Stamp stamp,
                           const QString& message, Clock* clock = nullptr);

private:
    static QByteArray formatLine(qint64 nowMs, const QString& separator, Stamp stamp, const QString& message);
    void rotateIfDue(qint64 nowMs);
    void appendLocked(qint64 nowMs, const QString& message);
    bool reopen(QIODevice::OpenMode mode);
    QString m_path;
    qint64 m_intervalMs = 0;
    QString m_separator;
    Stamp m_stamp;
    Clock* m_clock;
    qint64 m_rotateAtMs = 0;
    QFile m_file;
    QMutex m_mutex;
};

} // namespace varnel
