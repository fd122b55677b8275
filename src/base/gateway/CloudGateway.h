#pragma once
// What the rest of the station asks of the cloud link. The serial link, the
// processing thread and the configuration queue only talk to the cloud through
// this interface, so they can be tested with a recording gateway and do not
// depend on the network code.
//
// Every call returns at once: the real gateway forwards on one long-lived
// thread with a queue, and fetches and resends on short-lived threads.
#include <QByteArray>
#include <QString>
#include <memory>

namespace varnel {

class ErrorLog;
class Settings;

class CloudGateway {
public:
    virtual ~CloudGateway() = default;

    // Send one datagram to the cloud's CoAP server and act on the reply
    // (SendCoapDataThread). `errlog` null: nothing is logged. `config` null:
    // the thread works on the shared settings object.
    virtual void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config) = 0;

    // Ask the HTTPS service for an instrument's base data and store it
    // (getBasicDataFromCloud).
    virtual void fetchBaseData(const QString& productId, ErrorLog* errlog) = 0;

    // Start one resend cycle of stored datagrams (SendLoraDataHisThread).
    virtual void startResend(ErrorLog* errlog) = 0;

    // At the end of the process: datagrams waiting for a reply get their
    // time, those not yet sent are stored for the resend, later forwards are
    // stored at once. False when that took longer than `waitMs`.
    virtual bool stopForwarding(int waitMs)
    {
        (void)waitMs;
        return true;
    }

    // The gateway in use; until one is installed, one that only logs.
    static std::shared_ptr<CloudGateway> current();
    static void install(std::shared_ptr<CloudGateway> gateway);
};

// Writes an info line for each request and sends nothing.
class LoggingCloudGateway : public CloudGateway {
public:
    void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config) override;
    void fetchBaseData(const QString& productId, ErrorLog* errlog) override;
    void startResend(ErrorLog* errlog) override;
};

} // namespace varnel
