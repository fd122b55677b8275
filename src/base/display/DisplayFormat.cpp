#include "display/DisplayFormat.h"

#include <QDateTime>
#include <cmath>

#include "common/NoReading.h"
#include "common/NumberText.h"
#include "common/VarnelError.h"
#include "processing/MediumTable.h"
#include "processing/StatusCodes.h"

namespace varnel::display {

namespace {

// Status codes are stored as integers; a status that is missing is judged as 0.
int statusValue(const QVariant& status)
{
    if (isMissing(status))
        return 0;
    bool ok = false;
    const int v = status.toInt(&ok);
    if (ok)
        return v;
    const double d = status.toDouble(&ok);
    return ok ? static_cast<int>(d) : 0;
}

double number(const QVariant& value, const char* what)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        throw VarnelError(QStringLiteral("%1 is not a number: %2").arg(QLatin1String(what), value.toString()));
    return d;
}

} // namespace

bool isMissing(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

QString textOrDash(const QVariant& value)
{
    if (isMissing(value) || value.toString().isEmpty())
        return QStringLiteral("-");
    return value.toString();
}

bool isLevelOrPressureNormal(const QVariant& status)
{
    return isLevelNormal(statusValue(status));
}

bool isTemperatureNormal(const QVariant& status)
{
    return varnel::isTemperatureNormal(statusValue(status));
}

bool isFault(const QVariant& status)
{
    return !isMissing(status) && isFaultCode(statusValue(status));
}

bool percentBlank(const QVariant& value, const QVariant& levelStatus)
{
    if (isFault(levelStatus) || isMissing(value))
        return true;
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::trunc(v) == kNoReading;
}

bool pressureBlank(const QVariant& value, const QVariant& pressureStatus)
{
    return isFault(pressureStatus) || isMissing(value);
}

bool temperatureBlank(const QVariant& value, const QVariant& temperatureStatus)
{
    return isFault(temperatureStatus) || isMissing(value);
}

QString percentText(const QVariant& value, const QVariant& levelStatus)
{
    if (percentBlank(value, levelStatus))
        return QStringLiteral("-");
    return fixedText(number(value, "level"), 2);
}

bool qualityBlank(const QVariant& weight, const QVariant& levelStatus)
{
    if (isMissing(weight) || isFault(levelStatus))
        return true;
    bool ok = false;
    const double w = weight.toDouble(&ok);
    return ok && w < 0;
}

QString qualityText(const QVariant& weight, const QVariant& levelStatus)
{
    if (isMissing(weight))
        return QStringLiteral("-");
    const double w = number(weight, "weight");
    if (qualityBlank(weight, levelStatus))
        return QStringLiteral("-");
    // The unit is chosen on the stored value, before rounding (999.96 stays in kg).
    if (w >= 1000)
        return fixedText(w / 1000, 1) + QStringLiteral(" t");
    return fixedText(w, 1) + QStringLiteral(" kg");
}

QString pressureText(const QVariant& value, const QVariant& pressureStatus)
{
    if (pressureBlank(value, pressureStatus))
        return QStringLiteral("-");
    return fixedText(number(value, "pressure"), 2);
}

QString temperatureText(const QVariant& value, const QVariant& temperatureStatus)
{
    if (temperatureBlank(value, temperatureStatus))
        return QStringLiteral("-");
    return fixedText(number(value, "temperature"), 1);
}

QString liquidHeightText(const QVariant& height, const QVariant& levelStatus)
{
    if (isFault(levelStatus) || isMissing(height))
        return QStringLiteral("-");
    const QString text = height.toString();
    if (text.trimmed().isEmpty())
        return QStringLiteral("-");
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (ok && d == kNoReading)
        return QStringLiteral("-");
    return text;
}

QString mediumShortName(const QVariant& media)
{
    if (isMissing(media) || media.toString().trimmed().isEmpty())
        return QStringLiteral("-");
    bool ok = false;
    const int code = media.toString().trimmed().toInt(&ok);
    const QString name = ok ? varnel::mediumShortName(code) : QString();
    if (name.isEmpty())
        throw VarnelError(QStringLiteral("unknown medium code: %1").arg(media.toString()));
    return name;
}

bool isOffline(const Record& record, qint64 now)
{
    const QVariant interval = record.value(QStringLiteral("dataup_interval"));
    bool ok = false;
    qint64 seconds = interval.toLongLong(&ok);
    // Not known yet (no base data): judged by a 10-minute interval, so an
    // instrument is never grey while its reports keep coming.
    if (isMissing(interval) || !ok || seconds <= 0)
        seconds = kUnknownReportIntervalS;
    bool timeOk = false;
    const qint64 updated = record.value(QStringLiteral("update_time")).toLongLong(&timeOk);
    return !timeOk || updated < now - 3 * seconds;
}

QString localTimeText(const QVariant& unixSeconds)
{
    if (isMissing(unixSeconds))
        return QStringLiteral("-");
    bool ok = false;
    const qint64 s = unixSeconds.toLongLong(&ok);
    if (!ok)
        return QStringLiteral("-");
    return QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace varnel::display
