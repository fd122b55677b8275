#include "support/RecordingCloudGateway.h"

#include <QMutexLocker>
#include <utility>

#include "common/VarnelError.h"

namespace varnel::test {

RecordingCloudGateway::Hook& RecordingCloudGateway::Hook::operator=(std::function<void()> callback)
{
    QMutexLocker lock(&m_mutex);
    m_callback = std::move(callback);
    return *this;
}

void RecordingCloudGateway::Hook::operator()() const
{
    std::function<void()> callback;
    {
        QMutexLocker lock(&m_mutex);
        callback = m_callback;
    }
    // Outside the lock: the callback may replace itself or call the gateway.
    if (callback)
        callback();
}

void RecordingCloudGateway::forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config)
{
    QString failure;
    {
        QMutexLocker lock(&m_mutex);
        m_forwards.append({datagram, errlog, config});
        failure = m_failure;
    }
    if (!failure.isEmpty())
        throw VarnelError(failure);
}

void RecordingCloudGateway::fetchBaseData(const QString& productId, ErrorLog*)
{
    onFetch();
    QMutexLocker lock(&m_mutex);
    m_fetches.append(productId);
}

void RecordingCloudGateway::startResend(ErrorLog*)
{
    QMutexLocker lock(&m_mutex);
    ++m_resends;
}

QList<RecordingCloudGateway::Forward> RecordingCloudGateway::forwards() const
{
    QMutexLocker lock(&m_mutex);
    return m_forwards;
}

QList<QByteArray> RecordingCloudGateway::datagrams() const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> out;
    out.reserve(m_forwards.size());
    for (const Forward& f : m_forwards)
        out.append(f.datagram);
    return out;
}

QStringList RecordingCloudGateway::fetches() const
{
    QMutexLocker lock(&m_mutex);
    return m_fetches;
}

int RecordingCloudGateway::resends() const
{
    QMutexLocker lock(&m_mutex);
    return m_resends;
}

void RecordingCloudGateway::clear()
{
    QMutexLocker lock(&m_mutex);
    m_forwards.clear();
    m_fetches.clear();
    m_resends = 0;
}

void RecordingCloudGateway::failForwards(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_failure = message;
}

CloudGatewayInstaller::CloudGatewayInstaller(std::shared_ptr<CloudGateway> gateway)
    : m_previous(CloudGateway::current())
{
    CloudGateway::install(std::move(gateway));
}

CloudGatewayInstaller::~CloudGatewayInstaller()
{
    CloudGateway::install(std::move(m_previous));
}

} // namespace varnel::test
