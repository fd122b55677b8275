#pragma once
// A date-rotated text log file shared by several threads.
//
// Every line is written whole or not at all: a write the disk cannot take
// (full, failing) is cut back off the file, so the next line never joins a
// half one. User names and passwords in URLs never reach the file. New files
// are made 0640 and the log folder 0750, whatever the umask; an older file
// keeps no more than 0640.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace varnel {

class Clock;
class LogBudget;

class RotatingLogFile {
public:
    enum class Stamp { Seconds, Milliseconds };

    // A message longer than this is cut (with a note of how much).
    static constexpr int kMaxMessageLength = 16 * 1024;

    // unit "S", "M", "H" or "D"; throws VarnelError on a bad unit/interval or
    // when the file cannot be opened.
    RotatingLogFile(const QString& filePath, const QString& unit, int interval, const QString& separator, Stamp stamp,
                    Clock* clock);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Writes one whole line (rotating first when due); failures are swallowed.
    void writeLine(const QString& message);
    // Writes several lines in a row, with no other writer's line between them.
    void writeLines(const QStringList& messages);
    QString filePath() const { return m_path; }

    // Appends one line to `filePath` without opening it as a log: no
    // directory made, no rotation (another process owns that). False when
    // the file could not be written.
    static bool appendOnce(const QString& filePath, const QString& separator, Stamp stamp, const QString& message,
                           Clock* clock = nullptr);

    // The file and its rotated copies count against `budget` from now on; a
    // live file that would hold more than the budget's piece is rotated early
    // to "<name>.YYYYMMDD.N". Null: no limit.
    void limitTo(std::shared_ptr<LogBudget> budget);

private:
    // One whole line: stamp, separator, the message with credentials masked.
    static QString formatLine(qint64 nowMs, const QString& separator, Stamp stamp, const QString& message);
    void rotateIfDue(qint64 nowMs);
    void rotatePiece();
    // Renames the live file to `target` (replacing it) and starts a new one.
    void rotateTo(const QString& target);
    QString intervalSuffix() const;
    bool openFile(bool truncate);
    void closeFile();
    void append(const QByteArray& bytes);

    QString m_path;
    qint64 m_intervalMs = 0;
    QString m_separator;
    Stamp m_stamp;
    Clock* m_clock;
    qint64 m_rotateAtMs = 0;
    int m_fd = -1;
    qint64 m_size = 0; // of the live file
    std::shared_ptr<LogBudget> m_budget;
    QMutex m_mutex;
};

} // namespace varnel
