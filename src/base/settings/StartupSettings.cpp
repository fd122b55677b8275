#include "settings/StartupSettings.h"

#include "settings/HardwareAddress.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

void prepareStartSettings(Settings& settings, const QString& hostAddress, const QString& programDir,
                          qint64 nowSeconds)
{
    SettingsLocker lock;
    HardwareAddress::applyMachex(settings, hostAddress);
    // Dialogs of the previous run are gone.
    settings.set(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"), QString());
    settings.set(QStringLiteral("DEFAULT"), QStringLiteral("base_dir_info"), programDir);
    settings.set(QStringLiteral("SYSINFO"), QStringLiteral("start_time"), nowSeconds);
}

} // namespace varnel
