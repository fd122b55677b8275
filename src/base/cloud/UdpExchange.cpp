#include "cloud/UdpExchange.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

QString systemError(const char* what, int err)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err)));
}

UdpExchangeResult ended(UdpExchangeResult::Status status, const QString& message)
{
    UdpExchangeResult r;
    r.status = status;
    r.error = message;
    return r;
}

UdpExchangeResult failure(const QString& message)
{
    return ended(UdpExchangeResult::Status::Failure, message);
}

UdpExchangeResult timeout(const QString& message)
{
    return ended(UdpExchangeResult::Status::Timeout, message);
}

} // namespace

std::optional<quint32> ipv4Literal(const QString& host)
{
    in_addr literal{};
    if (::inet_pton(AF_INET, host.trimmed().toUtf8().constData(), &literal) == 1)
        return ntohl(literal.s_addr);
    return std::nullopt;
}

std::optional<quint32> resolveIpv4(const QString& host, QString* error)
{
    if (const std::optional<quint32> literal = ipv4Literal(host))
        return literal;
    const QByteArray h = host.trimmed().toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(h.constData(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (error)
            *error = QStringLiteral("cannot resolve cloud address %1: %2")
                         .arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return std::nullopt;
    }
    const quint32 address = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(res);
    return address;
}

UdpRequest::~UdpRequest()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UdpRequest::UdpRequest(UdpRequest&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

UdpRequest& UdpRequest::operator=(UdpRequest&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool UdpRequest::send(const QString& host, quint16 port, const QByteArray& datagram, UdpExchangeResult* result)
{
    QString error;
    const std::optional<quint32> address = resolveIpv4(host, &error);
    if (!address) {
        *result = failure(error);
        return false;
    }
    return send(*address, port, datagram, result);
}

bool UdpRequest::send(quint32 address, quint16 port, const QByteArray& datagram, UdpExchangeResult* result)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        *result = failure(systemError("socket", errno));
        return false;
    }
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *result = failure(systemError("connect", errno));
        return false;
    }
    ssize_t sent;
    do {
        sent = ::send(sock.get(), datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        *result = failure(systemError("send", errno));
        return false;
    }
    if (sent != datagram.size()) {
        *result = failure(QStringLiteral("send: datagram cut to %1 of %2 bytes").arg(sent).arg(datagram.size()));
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = sock.release();
    return true;
}

std::optional<UdpExchangeResult> UdpRequest::receive(int maxReply)
{
    QByteArray buffer(qMax(1, maxReply), Qt::Uninitialized);
    const ssize_t got = ::recv(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
        // The cloud's host answered "port unreachable": the server is down
        // or restarting, which is no reply, as a silent cloud is.
        if (errno == ECONNREFUSED)
            return timeout(QStringLiteral("no reply: %1").arg(systemError("recv", errno)));
        return failure(systemError("recv", errno));
    }
    UdpExchangeResult r;
    r.status = UdpExchangeResult::Status::Reply;
    buffer.truncate(int(got));
    r.reply = buffer;
    return r;
}

UdpExchangeResult UdpExchange::exchange(const QString& host, quint16 port, const QByteArray& datagram, int maxReply,
                                        int timeoutMs)
{
    UdpRequest request;
    UdpExchangeResult result;
    if (!request.send(host, port, datagram, &result))
        return result;

    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return timeout(QStringLiteral("timed out"));
        pollfd pfd{request.fd(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return failure(systemError("poll", errno));
        }
        if (ready == 0)
            continue; // the deadline check above reports the time-out
        if (std::optional<UdpExchangeResult> r = request.receive(maxReply))
            return *r;
    }
}

} // namespace varnel
