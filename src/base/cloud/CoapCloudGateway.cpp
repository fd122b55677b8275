#include "cloud/CoapCloudGateway.h"

#include <thread>

#include "cloud/CloudWebService.h"
#include "cloud/SendCoapDataThread.h"
#include "cloud/SendLoraDataHisThread.h"
#include "log/ErrorLog.h"

namespace varnel {

CoapCloudGateway::CoapCloudGateway() = default;

void CoapCloudGateway::forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config)
{
    (new SendCoapDataThread(datagram, errlog, config))->start();
}

void CoapCloudGateway::fetchBaseData(const QString& productId, ErrorLog* errlog)
{
    try {
        std::thread([productId, errlog] { CloudWebService::getBasicDataFromCloud(productId, errlog); }).detach();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(errlog, QStringLiteral("cannot start base-data thread: %1").arg(QString::fromStdString(e.what())));
    }
}

void CoapCloudGateway::startResend(ErrorLog* errlog)
{
    (new SendLoraDataHisThread(errlog))->start();
}

} // namespace varnel
