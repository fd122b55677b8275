#pragma once
// How readings become text on every page and in every export, judged by the
// status code tables of processing/StatusCodes.h. Pure functions, so every
// page (and the spreadsheet export) formats exactly alike.
#include <QString>
#include <QVariant>

#include "common/Record.h"

namespace varnel::display {

// Statuses as stored (QVariant); a missing status is judged as 0.
bool isLevelOrPressureNormal(const QVariant& status);
bool isTemperatureNormal(const QVariant& status);
bool isFault(const QVariant& status);

// A value that is absent altogether (missing key or SQL NULL).
bool isMissing(const QVariant& value);
// The value as text; "-" when it is missing or its text is empty.
QString textOrDash(const QVariant& value);

// Whether the text functions below show the reading as "-". They never throw:
// a value that is not a number is not blank (the text function then throws).
bool percentBlank(const QVariant& value, const QVariant& levelStatus);
bool pressureBlank(const QVariant& value, const QVariant& pressureStatus);
bool temperatureBlank(const QVariant& value, const QVariant& temperatureStatus);
// A weight: missing, negative (none computed) or under a level fault.
bool qualityBlank(const QVariant& weight, const QVariant& levelStatus);

// Each returns "-" where the reading cannot be shown. A value that is not a
// number makes the function throw VarnelError (callers log it).
QString percentText(const QVariant& value, const QVariant& levelStatus);
QString qualityText(const QVariant& weight, const QVariant& levelStatus);
QString pressureText(const QVariant& value, const QVariant& pressureStatus);
QString temperatureText(const QVariant& value, const QVariant& temperatureStatus);
QString liquidHeightText(const QVariant& height, const QVariant& levelStatus);

// Short medium name for a code 0..9; "-" when absent or empty. Throws
// VarnelError for any other code.
QString mediumShortName(const QVariant& media);

// The report interval assumed while an instrument's own is not known.
constexpr qint64 kUnknownReportIntervalS = 600;

// An instrument record (dataup_interval, update_time) counts as offline once
// its last report is more than three intervals older than `now` (Unix
// seconds); without a report interval (absent or 0) by kUnknownReportIntervalS.
bool isOffline(const Record& record, qint64 now);

// Unix seconds as local "yyyy-MM-dd HH:mm:ss"; "-" when absent.
QString localTimeText(const QVariant& unixSeconds);

} // namespace varnel::display
