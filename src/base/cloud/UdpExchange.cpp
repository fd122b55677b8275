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

bool resolve(const QString& host, quint16 port, sockaddr_in& out, QString& error)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    const QByteArray h = host.trimmed().toUtf8();
    if (::inet_pton(AF_INET, h.constData(), &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(h.constData(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        error = QStringLiteral("cannot resolve cloud address %1: %2")
                    .arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

} // namespace

UdpExchangeResult UdpExchange::exchange(const QString& host, quint16 port, const QByteArray& datagram,
                                        int maxReply, int timeoutMs)
{
    sockaddr_in addr;
    QString error;
    if (!resolve(host, port, addr, error))
        return failure(error);

    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return failure(systemError("socket", errno));
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return failure(systemError("connect", errno));

    ssize_t sent;
    do {
        sent = ::send(sock.get(), datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return failure(systemError("send", errno));
    if (sent != datagram.size())
        return failure(QStringLiteral("send: datagram cut to %1 of %2 bytes").arg(sent).arg(datagram.size()));

    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray buffer(qMax(1, maxReply), Qt::Uninitialized);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return timeout(QStringLiteral("timed out"));
        pollfd pfd{sock.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return failure(systemError("poll", errno));
        }
        if (ready == 0)
            continue;  // the deadline check above reports the time-out
        const ssize_t got = ::recv(sock.get(), buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            // The cloud's host answered "port unreachable": the server is down
            // or restarting, which is no reply, as a silent cloud is.
            if (errno == ECONNREFUSED)
                return timeout(QStringLiteral("no reply: %1").arg(systemError("recv", errno)));
            return failure(systemError("recv", errno));
        }
        UdpExchangeResult r;
        r.status = UdpExchangeResult::Status::Reply;
        r.reply = buffer.left(int(got));
        return r;
    }
}

} // namespace varnel
