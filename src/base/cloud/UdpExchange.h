#pragma once
// One request/reply exchange with the cloud's CoAP server over UDP.
//
// The socket is connected to the server's address and port, so the kernel
// drops datagrams from any other sender: a reply is only ever taken from the
// cloud itself. One socket per exchange, closed before returning.
#include <QByteArray>
#include <QString>

namespace varnel {

struct UdpExchangeResult {
    enum class Status { Reply, Timeout, Failure };
    Status status = Status::Failure;
    QByteArray reply;  // when Reply
    QString error;     // when Timeout or Failure

    bool replied() const { return status == Status::Reply; }
};

class UdpExchange {
public:
    // Sends `datagram` to host:port (an IPv4 address or a name resolving to
    // one) and waits up to `timeoutMs` for one datagram of at most `maxReply`
    // bytes (longer ones are cut). A refused datagram (ICMP port unreachable)
    // is a Timeout, as it is no reply.
    static UdpExchangeResult exchange(const QString& host, quint16 port, const QByteArray& datagram,
                                      int maxReply, int timeoutMs);
};

} // namespace varnel
