#include "log/ErrorLog.h"

#include <atomic>
#include <chrono>

#include "common/Clock.h"
#include "log/RotatingLogFile.h"

namespace varnel {

namespace {
std::atomic<ErrorLog*> g_instance{nullptr};
const QString kSeparator = QStringLiteral(" - ");
} // namespace

ErrorLog::ErrorLog(const QString& filePath, Clock* clock, Repeats repeats)
    : m_file(std::make_unique<RotatingLogFile>(filePath, QStringLiteral("D"), 60, kSeparator,
                                               RotatingLogFile::Stamp::Seconds, clock)),
      m_clock(clock ? clock : Clock::system()), m_countRepeats(repeats == Repeats::CountedPerMinute)
{
    if (m_countRepeats)
        m_flusher = std::thread([this] { flushLoop(); });
}

bool ErrorLog::appendOnce(const QString& filePath, const QString& text)
{
    return RotatingLogFile::appendOnce(filePath, kSeparator, RotatingLogFile::Stamp::Seconds, text);
}

ErrorLog::~ErrorLog()
{
    ErrorLog* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    if (m_flusher.joinable())
        m_flusher.join();
    flushRepeats(true);
}

void ErrorLog::flushLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closing) {
        const std::optional<qint64> next = m_repeats.nextEndMs();
        if (!next) {
            m_wake.wait(lock);
        } else {
            // At least a moment: a manual clock in a test does not move by itself.
            const qint64 waitMs = std::max<qint64>(*next - m_clock->monotonicMs(), 100);
            m_wake.wait_for(lock, std::chrono::milliseconds(waitMs));
        }
        if (!m_closing)
            writeEndedLocked(false);
    }
}

void ErrorLog::writeEndedLocked(bool all)
{
    for (const QStringList& event : all ? m_repeats.takeAll() : m_repeats.takeEnded(m_clock->monotonicMs()))
        m_file->writeLines(event);
}

void ErrorLog::flushRepeats(bool all)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeEndedLocked(all);
}

void ErrorLog::write(const QStringList& lines, bool countable)
{
    if (!m_countRepeats || !countable) {
        m_file->writeLines(lines);
        return;
    }
    bool tracked = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        writeEndedLocked(false);
        const bool wasIdle = m_repeats.idle();
        if (m_repeats.admit(lines, m_clock->monotonicMs()))
            m_file->writeLines(lines);
        tracked = wasIdle && !m_repeats.idle();
    }
    // The flusher was waiting for nothing: it now has a minute to watch.
    if (tracked)
        m_wake.notify_one();
}

void ErrorLog::errorLog(const char* file, int line, const QString& message)
{
    write({QString::fromLocal8Bit(file ? file : "") + QStringLiteral(" [line:") + QString::number(line) +
           QStringLiteral("] - ") + message});
}

void ErrorLog::errorLogEach(const char* file, int line, const QString& message)
{
    write({QString::fromLocal8Bit(file ? file : "") + QStringLiteral(" [line:") + QString::number(line) +
           QStringLiteral("] - ") + message},
          false);
}

void ErrorLog::infoLog(const QString& text)
{
    write({text});
}

void ErrorLog::threeLine(const QString& message, const char* file, int line)
{
    write({message, QString::fromLocal8Bit(file ? file : ""), QString::number(line)});
}

void ErrorLog::limitTo(std::shared_ptr<LogBudget> budget)
{
    m_file->limitTo(std::move(budget));
}

QString ErrorLog::filePath() const
{
    return m_file->filePath();
}

ErrorLog* ErrorLog::instance()
{
    return g_instance.load();
}

void ErrorLog::setInstance(ErrorLog* log)
{
    g_instance.store(log);
}

} // namespace varnel
