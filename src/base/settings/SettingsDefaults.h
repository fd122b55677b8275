#pragma once
// Brings a site's settings file up to the version of the installed program:
// an upgrade keeps the site's file, so keys that a newer version added are
// missing from it.
#include <QStringList>
#include <memory>

namespace varnel {

class Settings;

// The settings file this program was built with (resources/conf/config.ini).
std::unique_ptr<Settings> shippedSettings();

// Every section and key of `shipped` that `site` lacks gets the shipped value
// (new keys at the end of their section, the site's own values and comments
// untouched), except the six sections and the keys that start-up reads and
// has no shipped default for (identity, serial port, rotation, version,
// temperature models): a file without one of those is broken rather than
// old, and start-up reports it. DEFAULT log_total_mb is filled in like any
// other key. A site object without any section (a missing file) is left
// empty. Changes only the object; returns one "SECTION key" per key it added.
QStringList fillFromShippedSettings(Settings& site, const Settings& shipped);

// DEFAULT version names the installed program: set to `version` where the
// site's file holds another one. A file without the key is left for start-up
// to report. Changes only the object; true when it changed the value.
bool updateProgramVersion(Settings& site, const QString& version);

} // namespace varnel
