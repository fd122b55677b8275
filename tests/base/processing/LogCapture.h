#pragma once
// An error log in a throwaway directory, installed as the process log for the
// lifetime of the object, and what was written to it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "log/ErrorLog.h"

namespace varnel::test {

class LogCapture {
public:
    explicit LogCapture(Clock* clock = nullptr)
        : m_log(std::make_unique<ErrorLog>(m_dir.path() + QStringLiteral("/error.log"), clock))
    {
        m_previous = ErrorLog::instance();
        ErrorLog::setInstance(m_log.get());
    }
    ~LogCapture() { ErrorLog::setInstance(m_previous); }

    ErrorLog* log() const { return m_log.get(); }
    QString text() const
    {
        QFile f(m_log->filePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    bool empty() const { return text().isEmpty(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ErrorLog> m_log;
    ErrorLog* m_previous = nullptr;
};

} // namespace varnel::test
