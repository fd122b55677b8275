#include "settings/StartupSettings.h"

#include "settings/HardwareAddress.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

const QStringList& requiredSettingsSections()
{
    static const QStringList sections = {
        QStringLiteral("DEFAULT"), QStringLiteral("DATA"), QStringLiteral("SYSINFO"),
        QStringLiteral("SERVER"),  QStringLiteral("URL"),  QStringLiteral("GRADEUP"),
    };
    return sections;
}

void prepareStartSettings(Settings& settings, const QString& hostAddress, const QString& programDir, qint64 nowSeconds)
{
    SettingsLocker lock;
    // The running station writes into every one of them; find out now, not
    // when the first write-back of an operation fails.
    for (const QString& name : requiredSettingsSections()) {
        if (!settings.hasSection(name))
            throw SettingsError(QStringLiteral("settings section [%1] is missing").arg(name));
    }
    HardwareAddress::applyMachex(settings, hostAddress);
    // Dialogs of the previous run are gone.
    settings.set(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"), QString());
    settings.set(QStringLiteral("DEFAULT"), QStringLiteral("base_dir_info"), programDir);
    settings.set(QStringLiteral("SYSINFO"), QStringLiteral("start_time"), nowSeconds);
}

} // namespace varnel
