#include "settings/SettingsDefaults.h"

#include <QFile>

#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "settings/StartupSettings.h"

// Outside any namespace, as the resource initialiser must be.
static void initShippedSettingsResource()
{
    Q_INIT_RESOURCE(shipped_settings);
}

namespace varnel {

namespace {

const QString kDefault = QStringLiteral("DEFAULT");
const QString kVersion = QStringLiteral("version");

// What start-up reads and fails without: the six sections and these keys.
bool requiredSection(const QString& section)
{
    return requiredSettingsSections().contains(section);
}

bool requiredAtStart(const QString& section, const QString& key)
{
    static const QStringList required = {
        QStringLiteral("DEFAULT machex"),
        QStringLiteral("DEFAULT time_unit"),
        QStringLiteral("DEFAULT interval"),
        QStringLiteral("DEFAULT version"),
        QStringLiteral("DEFAULT temperature_model"),
        QStringLiteral("SERVER serial_port"),
        QStringLiteral("SERVER baudrate"),
    };
    return required.contains(section + QLatin1Char(' ') + key);
}

void copyValue(Settings& site, const Settings& shipped, const QString& section, const QString& key)
{
    const SettingValue v = shipped.value(section, key);
    if (v.isList)
        site.setList(section, key, v.items);
    else
        site.set(section, key, v.text);
}

} // namespace

std::unique_ptr<Settings> shippedSettings()
{
    initShippedSettingsResource();
    QFile f(QStringLiteral(":/shipped/config.ini"));
    if (!f.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("the shipped settings are not built into this program"));
    return Settings::fromText(QString::fromUtf8(f.readAll()));
}

QStringList fillFromShippedSettings(Settings& site, const Settings& shipped)
{
    SettingsLocker lock;
    QStringList written;
    if (site.sections().isEmpty())
        return written;
    for (const QString& section : shipped.sections()) {
        if (!site.hasSection(section)) {
            if (requiredSection(section))
                continue;
            site.addSection(section);
        }
        for (const QString& key : shipped.keys(section)) {
            if (site.hasKey(section, key) || requiredAtStart(section, key))
                continue;
            copyValue(site, shipped, section, key);
            written << section + QLatin1Char(' ') + key;
        }
    }
    return written;
}

bool updateProgramVersion(Settings& site, const QString& version)
{
    SettingsLocker lock;
    if (!site.hasKey(kDefault, kVersion))
        return false;
    const SettingValue now = site.value(kDefault, kVersion);
    if (!now.isList && now.text == version)
        return false;
    site.set(kDefault, kVersion, version);
    return true;
}

} // namespace varnel
