#include "settings/StartupSettings.h"

#include "settings/HardwareAddress.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

void prepareStartSettings(Settings& settings, const QString& hostAddress, const QString& programDir,
                          qint64 nowSeconds)
{
    SettingsLocker lock;
    // The running station writes into every one of them; find out now, not
    // when the first write-back of an operation fails.
    for (const char* name : {"DEFAULT", "DATA", "SYSINFO", "SERVER", "URL", "GRADEUP"}) {
        if (!settings.hasSection(QLatin1String(name)))
            throw SettingsError(QStringLiteral("settings section [%1] is missing").arg(QLatin1String(name)));
    }
    HardwareAddress::applyMachex(settings, hostAddress);
    // Dialogs of the previous run are gone.
    settings.set(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"), QString());
    settings.set(QStringLiteral("DEFAULT"), QStringLiteral("base_dir_info"), programDir);
    settings.set(QStringLiteral("SYSINFO"), QStringLiteral("start_time"), nowSeconds);
}

} // namespace varnel
