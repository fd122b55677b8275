#pragma once
// A cloud gateway that sends nothing and records every request, for the
// serial link, processing and storage tests (and the link benchmark). Calls
// may come from any thread; the accessors return copies.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "gateway/CloudGateway.h"

namespace varnel::test {

class RecordingCloudGateway : public CloudGateway {
public:
    struct Forward {
        QByteArray datagram;
        ErrorLog* errlog; // null: the caller asked for no logging
        Settings* config; // null: the shared settings object
    };

    // A callback that may be replaced while another thread runs the gateway.
    class Hook {
    public:
        Hook& operator=(std::function<void()> callback);
        void operator()() const;

    private:
        mutable QMutex m_mutex;
        std::function<void()> m_callback;
    };

    void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config) override;
    void fetchBaseData(const QString& productId, ErrorLog* errlog) override;
    void startResend(ErrorLog* errlog) override;

    QList<Forward> forwards() const;
    QList<QByteArray> datagrams() const;
    QStringList fetches() const; // product ids, in call order
    int resends() const;
    // Forgets everything recorded so far.
    void clear();

    // Non-empty: each forward is still recorded, then throws VarnelError with
    // this message, as the real gateway does when its thread cannot start.
    void failForwards(const QString& message);

    // Runs on the caller's thread when a base-data fetch starts, before it is recorded.
    Hook onFetch;

private:
    mutable QMutex m_mutex;
    QList<Forward> m_forwards;
    QStringList m_fetches;
    int m_resends = 0;
    QString m_failure;
};

// Installs a gateway for the lifetime of the object and then puts back the
// one that was in use before.
class CloudGatewayInstaller {
public:
    explicit CloudGatewayInstaller(std::shared_ptr<CloudGateway> gateway);
    ~CloudGatewayInstaller();
    CloudGatewayInstaller(const CloudGatewayInstaller&) = delete;
    CloudGatewayInstaller& operator=(const CloudGatewayInstaller&) = delete;

private:
    std::shared_ptr<CloudGateway> m_previous;
};

} // namespace varnel::test
