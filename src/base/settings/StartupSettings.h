#pragma once
// What start-up changes in the settings file before anything else runs.
#include <QString>
#include <QStringList>

namespace varnel {

class Settings;

// The six sections every settings file must hold: DEFAULT, DATA, SYSINFO,
// SERVER, URL and GRADEUP.
const QStringList& requiredSettingsSections();

// Requires the six required sections.
// Stores the host address in DEFAULT machex when it differs (see
// HardwareAddress::applyMachex), empties DATA alarm_alert_number, sets DEFAULT
// base_dir_info to the program directory and SYSINFO start_time to `nowSeconds`.
// Throws SettingsError for a missing section or key; writes nothing to disk.
void prepareStartSettings(Settings& settings, const QString& hostAddress, const QString& programDir, qint64 nowSeconds);

} // namespace varnel
