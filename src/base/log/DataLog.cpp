#include "log/DataLog.h"

#include "log/RotatingLogFile.h"

namespace varnel {

DataLog::DataLog(const QString& filePath, const QString& unit, int interval, Clock* clock)
    : m_file(std::make_unique<RotatingLogFile>(filePath, unit, interval, QStringLiteral(" ==== "),
                                               RotatingLogFile::Stamp::Milliseconds, clock))
{
}

DataLog::~DataLog() = default;

void DataLog::write(const QString& message)
{
    m_file->writeLine(message);
}

void DataLog::limitTo(std::shared_ptr<LogBudget> budget)
{
    m_file->limitTo(std::move(budget));
}

QString DataLog::filePath() const
{
    return m_file->filePath();
}

} // namespace varnel
