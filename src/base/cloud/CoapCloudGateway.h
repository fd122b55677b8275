#pragma once
// The real cloud link. Callers (serial link, processing thread, GUI) never
// wait on the network: forwards go to the one long-lived forward thread
// (CloudForwarder), a base-data fetch and a resend cycle each run on a
// detached thread of their own. Installed at start-up:
//   CloudGateway::install(std::make_shared<CoapCloudGateway>());
#include "cloud/CloudForwarder.h"
#include "gateway/CloudGateway.h"

namespace varnel {

class CoapCloudGateway : public CloudGateway {
public:
    CoapCloudGateway();
    explicit CoapCloudGateway(const CloudForwarder::Options& forwarding);

    void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config) override;
    void fetchBaseData(const QString& productId, ErrorLog* errlog) override;
    void startResend(ErrorLog* errlog) override;
    bool stopForwarding(int waitMs) override;

private:
    CloudForwarder m_forwarder;
};

} // namespace varnel
