#pragma once
// The error log, log/error.log: failures every part catches, and notices.
// Line form "%Y-%m-%d %H:%M:%S - message", rotated daily (interval 60 days as
// the file has always been configured), rotated-name suffix ".%Y%m%d".
//
// Code passes an ErrorLog* around; a null pointer means "log nothing" (a cloud
// thread started without an error log). Writes are serialised.
#include <QString>
#include <memory>

namespace varnel {

class Clock;
class RotatingLogFile;

class ErrorLog {
public:
    // Opens (appends to) the file; creates the directory. Throws VarnelError
    // when the file cannot be opened.
    explicit ErrorLog(const QString& filePath, Clock* clock = nullptr);
    ~ErrorLog();

    // One line: "<file> [line:<line>] - <message>".
    void errorLog(const char* file, int line, const QString& message);
    // One line with the caller's own text, unchanged.
    void infoLog(const QString& text);
    // The database classes' three-line form: message, source file, line number.
    void threeLine(const QString& message, const char* file, int line);

    QString filePath() const;

    // One infoLog line appended to the error log at `filePath` by a process
    // that must not open it as its own (another station owns it and its
    // rotation). False when it could not be written.
    static bool appendOnce(const QString& filePath, const QString& text);

    // The process-wide error log (null until start-up opened it).
    static ErrorLog* instance();
    static void setInstance(ErrorLog* log);

private:
    std::unique_ptr<RotatingLogFile> m_file;
};

} // namespace varnel

// Report a caught failure with the place it was caught. `log` may be null.
#define VARNEL_ERRLOG(log, message)                                  \
    do {                                                             \
        ::varnel::ErrorLog* varnel_log_ = (log);                     \
        if (varnel_log_)                                             \
            varnel_log_->errorLog(__FILE__, __LINE__, (message));    \
    } while (0)

// The three-line form used by the database access classes, on the process log.
#define VARNEL_DBLOG(message)                                        \
    do {                                                             \
        if (::varnel::ErrorLog* varnel_log_ = ::varnel::ErrorLog::instance()) \
            varnel_log_->threeLine((message), __FILE__, __LINE__);   \
    } while (0)
