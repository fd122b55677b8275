#include "display/OnceLog.h"

#include "log/ErrorLog.h"

namespace varnel::display {

bool OnceLog::report(const QString& key, const char* file, int line, const QString& message)
{
    if (m_seen.contains(key))
        return false;
    if (m_seen.size() >= kMaxKeys)
        m_seen.clear();
    m_seen.insert(key);
    if (m_log)
        m_log->errorLog(file, line, message);
    return true;
}

} // namespace varnel::display
