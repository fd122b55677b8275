#include "gateway/CloudGateway.h"

#include <QMutex>
#include <QMutexLocker>

#include "common/Hex.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace {
QMutex& gatewayMutex()
{
    static QMutex* m = new QMutex;
    return *m;
}
std::shared_ptr<CloudGateway>& gatewaySlot()
{
    // Never destroyed: background threads may forward while the process exits.
    static auto* slot = new std::shared_ptr<CloudGateway>(std::make_shared<LoggingCloudGateway>());
    return *slot;
}
} // namespace

std::shared_ptr<CloudGateway> CloudGateway::current()
{
    QMutexLocker lock(&gatewayMutex());
    return gatewaySlot();
}

void CloudGateway::install(std::shared_ptr<CloudGateway> gateway)
{
    QMutexLocker lock(&gatewayMutex());
    gatewaySlot() = gateway ? std::move(gateway) : std::make_shared<LoggingCloudGateway>();
}

void LoggingCloudGateway::forward(const QByteArray& datagram, ErrorLog* errlog, Settings*)
{
    if (errlog)
        errlog->infoLog(QStringLiteral("cloud link not configured, datagram not sent: %1").arg(toHex(datagram)));
}

void LoggingCloudGateway::fetchBaseData(const QString& productId, ErrorLog* errlog)
{
    if (errlog)
        errlog->infoLog(QStringLiteral("cloud link not configured, no base data fetch for %1").arg(productId));
}

void LoggingCloudGateway::startResend(ErrorLog* errlog)
{
    if (errlog)
        errlog->infoLog(QStringLiteral("cloud link not configured, no resend"));
}

} // namespace varnel
