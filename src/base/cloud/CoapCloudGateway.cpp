#include "cloud/CoapCloudGateway.h"

#include "cloud/CloudTask.h"
#include "cloud/CloudWebService.h"
#include "cloud/SendLoraDataHisThread.h"
#include "log/ErrorLog.h"

namespace varnel {

CoapCloudGateway::CoapCloudGateway() = default;

CoapCloudGateway::CoapCloudGateway(const CloudForwarder::Options& forwarding) : m_forwarder(forwarding) {}

void CoapCloudGateway::forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config)
{
    m_forwarder.forward(datagram, errlog, config);
}

bool CoapCloudGateway::stopForwarding(int waitMs)
{
    return m_forwarder.stop(waitMs);
}

void CoapCloudGateway::fetchBaseData(const QString& productId, ErrorLog* errlog)
{
    QString why;
    if (!cloudtask::startDetached([productId, errlog] { CloudWebService::getBasicDataFromCloud(productId, errlog); },
                                  &why))
        VARNEL_ERRLOG(errlog, QStringLiteral("cannot start base-data thread: %1").arg(why));
}

void CoapCloudGateway::startResend(ErrorLog* errlog)
{
    (new SendLoraDataHisThread(errlog))->start();
}

} // namespace varnel
