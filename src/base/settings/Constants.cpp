#include "settings/Constants.h"

#include <QUrl>

#include "common/VarnelError.h"

#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel::conf {

CloudEndpoints cloudEndpoints(const Settings* settings)
{
    CloudEndpoints ep;
    const Settings* s = settings ? settings : Settings::shared();
    if (!s)
        return ep;
    SettingsLocker lock;
    ep.coapHost = s->textOr(QStringLiteral("SERVER"), QStringLiteral("coap_host"), ep.coapHost).trimmed();
    if (ep.coapHost.isEmpty())
        ep.coapHost = COAP_HOST;
    bool ok = false;
    const uint port =
        s->textOr(QStringLiteral("SERVER"), QStringLiteral("coap_port"), QString()).trimmed().toUInt(&ok, 10);
    if (ok && port > 0 && port <= 65535)
        ep.coapPort = static_cast<quint16>(port);
    QString base = s->textOr(QStringLiteral("URL"), QStringLiteral("cloud_base_url"), ep.baseUrl).trimmed();
    // The paths are appended with their own leading "/".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    ep.baseUrl = base.isEmpty() ? CLOUD_BASE_URL : base;
    ep.caFile = s->textOr(QStringLiteral("URL"), QStringLiteral("ca_file"), QString()).trimmed();
    return ep;
}

void requireHttpsCloud(const CloudEndpoints& ep)
{
    const QUrl url(ep.baseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        throw VarnelError(QStringLiteral("URL cloud_base_url \"%1\" is not an https address; the cloud is only "
                                         "reached over HTTPS")
                              .arg(ep.baseUrl));
}

} // namespace varnel::conf
