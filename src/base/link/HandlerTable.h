#pragma once
// Instrument-message handlers, looked up by name: method prefix ("post_",
// "get_", "put_") followed by the URI, e.g. "post_o2", "put_a0".
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

namespace varnel {

struct HandlerResult {
    enum class Kind { Refused, Accepted };
    Kind kind = Kind::Refused;
    QByteArray configBytes; // non-empty only for an accepted "o2" with pending configuration

    static HandlerResult refused() { return {Kind::Refused, {}}; }
    static HandlerResult accepted(QByteArray config = {}) { return {Kind::Accepted, std::move(config)}; }
    bool isAccepted() const { return kind == Kind::Accepted; }
};

// Takes the request payload (bytes after the payload marker).
using Handler = std::function<HandlerResult(const QByteArray& payload)>;

class HandlerTable {
public:
    void add(const QString& name, Handler handler) { m_handlers.insert(name, std::move(handler)); }
    const Handler* find(const QString& name) const
    {
        auto it = m_handlers.constFind(name);
        return it == m_handlers.constEnd() ? nullptr : &it.value();
    }
    int size() const { return m_handlers.size(); }

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace varnel
