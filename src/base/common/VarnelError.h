#pragma once
// The failure type used inside operations. Thrown with VARNEL_FAIL it carries
// the place it arose, so the error log names that line rather than the catch
// site. Operations catch it (and any std::exception) at their boundary, log it
// and return their default (see runLogged in log/Logged.h).
#include <QString>
#include <stdexcept>

namespace varnel {

class VarnelError : public std::runtime_error {
public:
    explicit VarnelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit VarnelError(const std::string& message) : std::runtime_error(message) {}
    VarnelError(const char* file, int line, const QString& message)
        : std::runtime_error(message.toStdString()), m_file(file), m_line(line)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // Where it was thrown; null when thrown without its place.
    const char* file() const { return m_file; }
    int line() const { return m_line; }

private:
    const char* m_file = nullptr;
    int m_line = 0;
};

} // namespace varnel

#define VARNEL_FAIL(message) throw ::varnel::VarnelError(__FILE__, __LINE__, (message))
