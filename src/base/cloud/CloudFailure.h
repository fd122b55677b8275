#pragma once
// A failure inside a cloud thread, carrying the place it arose so the error
// log names that line rather than the catch site.
#include <QString>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"

namespace varnel {

class CloudFailure : public VarnelError {
public:
    CloudFailure(const char* file, int line, const QString& message)
        : VarnelError(message), m_file(file), m_line(line)
    {
    }
    const char* file() const { return m_file; }
    int line() const { return m_line; }

    void log(ErrorLog* errlog) const
    {
        if (errlog)
            errlog->errorLog(m_file, m_line, message());
    }

private:
    const char* m_file;
    int m_line;
};

} // namespace varnel

#define VARNEL_CLOUD_FAIL(message) throw ::varnel::CloudFailure(__FILE__, __LINE__, (message))
