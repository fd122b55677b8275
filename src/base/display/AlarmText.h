#pragma once
// What an alarm popup says: the quantities in alarm of one instrument's
// statuses, as text (ending in "报警") and as the names its "忽略" acknowledges.
#include <QList>
#include <QString>
#include <QStringList>

#include "common/Record.h"

namespace varnel::display {

// Pressure, level, then temperature: "压力低 "/"压力高 "/"压力 " and so on for
// a status outside its normal set (0 and 4; `temperatureNormal` for the
// temperature), with "pressure", "percent", "temperature" in `fields`.
void composeAlarm(const Record& status, const QList<int>& temperatureNormal, QString* text, QStringList* fields);

} // namespace varnel::display
