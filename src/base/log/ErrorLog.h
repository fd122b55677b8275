#pragma once
// The error log, log/error.log: failures every part catches, and notices.
// Line form "%Y-%m-%d %H:%M:%S - message", rotated daily (interval 60 days as
// the file has always been configured), rotated-name suffix ".%Y%m%d".
// The station's log writes an event repeated within a minute once and then
// counts it (see RepeatFilter); the count follows when the minute ends.
//
// Code passes an ErrorLog* around; a null pointer means "log nothing" (a cloud
// thread started without an error log). Writes are serialised.
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "log/RepeatFilter.h"

namespace varnel {

class Clock;
class LogBudget;
class RotatingLogFile;

class ErrorLog {
public:
    enum class Repeats {
        Written,          // every event is written (a tool's or a test's log)
        CountedPerMinute, // the station's: see RepeatFilter
    };

    // Opens (appends to) the file; creates the directory. Throws VarnelError
    // when the file cannot be opened.
    explicit ErrorLog(const QString& filePath, Clock* clock = nullptr, Repeats repeats = Repeats::Written);
    // Writes the counts still pending.
    ~ErrorLog();

    // One line: "<file> [line:<line>] - <message>".
    void errorLog(const char* file, int line, const QString& message);
    // The same, always written, never counted as a repeat: for a line that is
    // the only record of what it tells (a report dropped with its fields).
    void errorLogEach(const char* file, int line, const QString& message);
    // One line with the caller's own text, unchanged.
    void infoLog(const QString& text);
    // The database classes' three-line form: message, source file, line number.
    void threeLine(const QString& message, const char* file, int line);

    // The file and its rotated copies count against `budget` from now on.
    void limitTo(std::shared_ptr<LogBudget> budget);
    // Writes the counts of the minutes that have ended (a thread of the log
    // does so on time; tests on a manual clock call it), or every pending
    // count when `all` (the process is ending).
    void flushRepeats(bool all = false);

    QString filePath() const;

    // One infoLog line appended to the error log at `filePath` by a process
    // that must not open it as its own (another station owns it and its
    // rotation). False when it could not be written.
    static bool appendOnce(const QString& filePath, const QString& text);

    // The process-wide error log (null until start-up opened it).
    static ErrorLog* instance();
    static void setInstance(ErrorLog* log);

private:
    void write(const QStringList& lines, bool countable = true);
    void writeEndedLocked(bool all);
    void flushLoop();

    std::unique_ptr<RotatingLogFile> m_file;
    Clock* m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const bool m_countRepeats;
    RepeatFilter m_repeats;
    bool m_closing = false;
    std::thread m_flusher;
};

} // namespace varnel

// Report a caught failure with the place it was caught. `log` may be null.
#define VARNEL_ERRLOG(log, message)                                                                                    \
    do {                                                                                                               \
        ::varnel::ErrorLog* varnel_log_ = (log);                                                                       \
        if (varnel_log_)                                                                                               \
            varnel_log_->errorLog(__FILE__, __LINE__, (message));                                                      \
    } while (0)

// The three-line form used by the database access classes, on the process log.
#define VARNEL_DBLOG(message)                                                                                          \
    do {                                                                                                               \
        if (::varnel::ErrorLog* varnel_log_ = ::varnel::ErrorLog::instance())                                          \
            varnel_log_->threeLine((message), __FILE__, __LINE__);                                                     \
    } while (0)
