#pragma once
// One request/reply exchange with the cloud's CoAP server over UDP.
//
// The socket is connected to the server's address and port, so the kernel
// drops datagrams from any other sender: a reply is only ever taken from the
// cloud itself. One socket per exchange, closed before returning.
#include <QByteArray>
#include <QString>
#include <optional>

namespace varnel {

// The IPv4 address (host byte order) of `host`: a dotted address at once, a
// name through the system's resolver (which may take many seconds when the
// name server is unreachable). Nothing, with `error` set, when it has none.
std::optional<quint32> resolveIpv4(const QString& host, QString* error);
// The same for a dotted address alone; nothing for a name.
std::optional<quint32> ipv4Literal(const QString& host);

struct UdpExchangeResult {
    enum class Status { Reply, Timeout, Failure };
    Status status = Status::Failure;
    QByteArray reply; // when Reply
    QString error;    // when Timeout or Failure

    bool replied() const { return status == Status::Reply; }
};

// One datagram sent on a connected socket of its own, its reply awaited by
// the caller: for a caller that waits for many replies at once (poll on fd()).
class UdpRequest {
public:
    UdpRequest() = default;
    ~UdpRequest();
    UdpRequest(UdpRequest&& other) noexcept;
    UdpRequest& operator=(UdpRequest&& other) noexcept;
    UdpRequest(const UdpRequest&) = delete;
    UdpRequest& operator=(const UdpRequest&) = delete;

    // Resolves, connects and sends. False, with `failure` set to a Failure
    // result, when the datagram could not be sent.
    bool send(const QString& host, quint16 port, const QByteArray& datagram, UdpExchangeResult* failure);
    // The same to an address already resolved (host byte order).
    bool send(quint32 address, quint16 port, const QByteArray& datagram, UdpExchangeResult* failure);
    // The socket, readable when a reply (or a refusal) has come.
    int fd() const { return m_fd; }
    // Once fd() is readable: the reply (cut to `maxReply` bytes), a refusal
    // (Timeout, as it is no reply) or a failure; nothing when no datagram was
    // there after all.
    std::optional<UdpExchangeResult> receive(int maxReply);

private:
    int m_fd = -1;
};

class UdpExchange {
public:
    // Sends `datagram` to host:port (an IPv4 address or a name resolving to
    // one) and waits up to `timeoutMs` for one datagram of at most `maxReply`
    // bytes (longer ones are cut). A refused datagram (ICMP port unreachable)
    // is a Timeout, as it is no reply.
    static UdpExchangeResult exchange(const QString& host, quint16 port, const QByteArray& datagram, int maxReply,
                                      int timeoutMs);
};

} // namespace varnel
