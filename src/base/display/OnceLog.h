#pragma once
// Error lines for bad stored values that a page meets on every refresh: each
// distinct problem is written once, not twice a second for as long as the
// value stays in the database.
#include <QSet>
#include <QString>
#include <exception>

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

// One bad value costs one text, never the texts after it: runs `format`;
// when it throws, "-" stands in and the problem is written once to `once`
// (may be null) as "<place> <product id>, <part>: <error>".
template <typename Fn>
QString textOrLogged(OnceLog* once, const char* file, int line, const QString& place, const QString& productId,
                     const char* part, Fn&& format)
{
    try {
        return format();
    } catch (const std::exception& e) {
        if (once) {
            const QString error = QString::fromUtf8(e.what());
            once->report(QStringLiteral("%1|%2|%3|%4").arg(place, productId, QLatin1String(part), error), file, line,
                         QStringLiteral("%1 %2, %3: %4").arg(place, productId, QLatin1String(part), error));
        }
        return QStringLiteral("-");
    }
}

} // namespace varnel::display

#define VARNEL_ERRLOG_ONCE(once, key, message) (once).report((key), __FILE__, __LINE__, (message))
// textOrLogged, logged from the caller's place in the source.
#define VARNEL_TEXT_ONCE(once, place, productId, part, format)                                                         \
    ::varnel::display::textOrLogged((once), __FILE__, __LINE__, (place), (productId), (part), (format))
