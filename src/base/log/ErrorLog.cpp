#include "log/ErrorLog.h"

#include <atomic>

#include "log/RotatingLogFile.h"

namespace varnel {

namespace {
std::atomic<ErrorLog*> g_instance{nullptr};
const QString kSeparator = QStringLiteral(" - ");
}

ErrorLog::ErrorLog(const QString& filePath, Clock* clock)
    : m_file(std::make_unique<RotatingLogFile>(filePath, QStringLiteral("D"), 60, kSeparator,
                                               RotatingLogFile::Stamp::Seconds, clock))
{
}

bool ErrorLog::appendOnce(const QString& filePath, const QString& text)
{
    return RotatingLogFile::appendOnce(filePath, kSeparator, RotatingLogFile::Stamp::Seconds, text);
}

ErrorLog::~ErrorLog()
{
    ErrorLog* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

void ErrorLog::errorLog(const char* file, int line, const QString& message)
{
    m_file->writeLine(QString::fromLocal8Bit(file ? file : "") + QStringLiteral(" [line:") +
                      QString::number(line) + QStringLiteral("] - ") + message);
}

void ErrorLog::infoLog(const QString& text)
{
    m_file->writeLine(text);
}

void ErrorLog::threeLine(const QString& message, const char* file, int line)
{
    m_file->writeLines({message, QString::fromLocal8Bit(file ? file : ""), QString::number(line)});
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
