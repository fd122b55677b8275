#pragma once
// The real cloud link: every request runs on a detached, self-deleting thread
// of its own, so callers (serial link, processing thread, GUI) never wait on
// the network. Installed at start-up:
//   CloudGateway::install(std::make_shared<CoapCloudGateway>());
#include "cloud/CloudGateway.h"

namespace varnel {

class CoapCloudGateway : public CloudGateway {
public:
    CoapCloudGateway();

    void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config) override;
    void fetchBaseData(const QString& productId, ErrorLog* errlog) override;
    void startResend(ErrorLog* errlog) override;
};

} // namespace varnel
