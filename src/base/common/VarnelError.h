#pragma once
// The failure type used inside operations. Operations catch it (and any
// std::exception) at their boundary, log it and return their default.
#include <QString>
#include <stdexcept>

namespace varnel {

class VarnelError : public std::runtime_error {
public:
    explicit VarnelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit VarnelError(const std::string& message) : std::runtime_error(message) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace varnel
