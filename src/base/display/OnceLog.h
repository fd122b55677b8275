#pragma once
// Error lines for bad stored values that a page meets on every refresh: each
// distinct problem is written once, not twice a second for as long as the
// value stays in the database.
#include <QSet>
#include <QString>

namespace varnel {
class ErrorLog;
}

namespace varnel::display {

class OnceLog {
public:
    explicit OnceLog(ErrorLog* log = nullptr) : m_log(log) {}

    // Writes the line the first time `key` is reported; true when written.
    bool report(const QString& key, const char* file, int line, const QString& message);

private:
    // Bounds the memory a table full of ever-changing bad values can take;
    // past it, problems are written again once each.
    static constexpr int kMaxKeys = 10000;
    ErrorLog* m_log;
    QSet<QString> m_seen;
};

} // namespace varnel::display

#define VARNEL_ERRLOG_ONCE(once, key, message) (once).report((key), __FILE__, __LINE__, (message))
