#include "settings/HardwareAddress.h"

#include <QNetworkInterface>
#include <algorithm>
#include <cctype>

#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

QString HardwareAddress::normalize(const QString& systemText)
{
    QString digits;
    for (const QChar c : systemText) {
        if (c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return {};
        digits += c.toLower();
    }
    if (digits.size() != 12)
        return {};
    return digits;
}

QString HardwareAddress::choose(QList<NetworkAdapter> adapters)
{
    std::sort(adapters.begin(), adapters.end(),
              [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.name < b.name; });
    for (const NetworkAdapter& a : adapters) {
        if (a.loopback)
            continue;
        const QString hex = normalize(a.hardwareAddress);
        if (!hex.isEmpty() && hex != QStringLiteral("000000000000"))
            return hex;
    }
    return {};
}

QList<NetworkAdapter> HardwareAddress::hostAdapters()
{
    QList<NetworkAdapter> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        NetworkAdapter a;
        a.name = i.name();
        a.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback;
        a.hardwareAddress = i.hardwareAddress();
        out << a;
    }
    return out;
}

QString HardwareAddress::host()
{
    return choose(hostAdapters());
}

bool HardwareAddress::applyMachex(Settings& settings, const QString& address)
{
    SettingsLocker lock;
    const QString stored = settings.text(QStringLiteral("DEFAULT"), QStringLiteral("machex"));
    if (address.size() != 12 || address == stored)
        return false;
    settings.set(QStringLiteral("DEFAULT"), QStringLiteral("machex"), address);
    return true;
}

} // namespace varnel
