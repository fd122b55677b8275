#include "display/CardView.h"

#include <algorithm>

#include "display/DisplayFormat.h"
#include "display/OnceLog.h"

namespace varnel::display {

namespace {

const QString kBlack = QStringLiteral("color:black;");
const QString kRed = QStringLiteral("color:red;");
const QString kGrey = QStringLiteral("color:#9e9e9e;");
const QString kFillGrey = QStringLiteral("background:#5d5d5d;");
const QString kFillRed = QStringLiteral("background:red;");
const QString kFillGreen = QStringLiteral("background:#159035;");

QString arrowFile(const QVariant& status)
{
    switch (status.toInt()) {
    case 1:
        return QStringLiteral("alarm_down.svg");
    case 2:
        return QStringLiteral("alarm_up.svg");
    default:
        return QStringLiteral("alarm_normal.svg");
    }
}

// An alarm every abnormal quantity of which the operator has acknowledged.
bool acknowledged(const Record& r, bool levelBad, bool pressureBad, bool temperatureBad)
{
    const auto ignored = [&r](const char* column) { return r.value(QLatin1String(column)).toInt() == 2; };
    return (!levelBad || ignored("percent_confirm")) && (!pressureBad || ignored("pressure_confirm")) &&
           (!temperatureBad || ignored("temperature_confirm"));
}

} // namespace

const QString kOfflineNote = QStringLiteral("离线");
const QString kLinkDownNote = QStringLiteral("链路中断");
const QString kIgnoredNote = QStringLiteral("已忽略");

CardMetrics CardMetrics::forDesktopWidth(int width)
{
    switch (width) {
    case 1280:
        return {590, 2, 300, 400};
    case 1366:
        return {630, 2, 300, 400};
    case 1400:
        return {650, 2, 300, 400};
    case 1600:
        return {500, 3, 280, 370};
    case 1920:
        return {600, 3, 300, 400};
    case 1024:
    default:
        return {468, 2, 280, 370};
    }
}

QSize CardMetrics::contentSize(int cards) const
{
    const int rows = (cards + perRow - 1) / perRow;
    return QSize(cardWidth * perRow + perRow * 13, kRowPitch * rows + 60);
}

QRect CardMetrics::nameBox(int height) const
{
    const int width = std::min(500, cardWidth - 2 * kNameMargin);
    return QRect((cardWidth - width) / 2, 5, width, height);
}

bool CardView::operator==(const CardView& o) const
{
    return lamp == o.lamp && lampNote == o.lampNote && fill == o.fill &&
           std::equal(std::begin(colours), std::end(colours), o.colours) && offline == o.offline &&
           arrowsShown == o.arrowsShown && std::equal(std::begin(arrows), std::end(arrows), o.arrows) &&
           time == o.time && timeStyle == o.timeStyle && stamp == o.stamp && medium == o.medium && signal == o.signal &&
           name == o.name && productId == o.productId && std::equal(std::begin(values), std::end(values), o.values) &&
           tankImage == o.tankImage && back == o.back && bar == o.bar;
}

void judgeCard(CardView& v, const Record& r, qint64 now, bool linkDown)
{
    const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
    const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
    const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));
    const bool levelBad = !isLevelOrPressureNormal(levelStatus);
    const bool pressureBad = !isLevelOrPressureNormal(pressureStatus);
    const bool temperatureBad = !isTemperatureNormal(temperatureStatus);

    v.fill = kFillGreen;
    for (QString& colour : v.colours)
        colour = kBlack;
    v.arrows[LevelArrow] = arrowFile(levelStatus);
    v.arrows[PressureArrow] = arrowFile(pressureStatus);
    v.arrows[TemperatureArrow] = arrowFile(temperatureStatus);
    v.offline = isOffline(r, now);
    // An offline instrument shows no red at all, its arrows included.
    v.arrowsShown = !v.offline;
    v.lampNote.clear();
    const QString* note = linkDown ? &kLinkDownNote : v.offline ? &kOfflineNote : nullptr;
    v.time = note ? v.stamp + QStringLiteral("  ") + *note : v.stamp;
    v.timeStyle = note ? kGrey : QString();
    if (v.offline) {
        v.lamp = QStringLiteral("status_out.png");
        v.fill = kFillGrey;
        // Old values: grey, so they do not read as the tank's state now.
        for (QString& colour : v.colours)
            colour = kGrey;
    } else if (levelBad || pressureBad || temperatureBad) {
        if (acknowledged(r, levelBad, pressureBad, temperatureBad)) {
            v.lamp = QStringLiteral("status_ack.png");
            v.lampNote = kIgnoredNote;
        } else {
            v.lamp = QStringLiteral("status_alarm.png");
        }
        if (levelBad) {
            v.fill = kFillRed;
            v.colours[LevelValue] = kRed;
        }
        if (pressureBad)
            v.colours[PressureValue] = kRed;
        if (temperatureBad)
            v.colours[TemperatureValue] = kRed;
    } else {
        v.lamp = QStringLiteral("status_normal.png");
    }
}

CardView describeCard(const Record& r, qint64 now, OnceLog* problems, bool linkDown)
{
    CardView v;
    v.stamp = localTimeText(r.value(QStringLiteral("update_time")));
    judgeCard(v, r, now, linkDown);

    const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
    const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
    const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));

    const QString pid = r.value(QStringLiteral("product_id")).toString();
    // One part of the card; a value that cannot be shown costs only this part.
    const auto part = [&](const char* what, auto&& fn) {
        return VARNEL_TEXT_ONCE(problems, QStringLiteral("card"), pid, what, fn);
    };

    v.medium = part("medium", [&] { return mediumShortName(r.value(QStringLiteral("media"))); });
    v.signal = r.value(QStringLiteral("signal")).toString();
    v.name = textOrDash(r.value(QStringLiteral("device_name"))) + QLatin1Char('(') +
             textOrDash(r.value(QStringLiteral("product_version"))) + QLatin1Char(')');
    v.productId = QStringLiteral("ID: ") + pid;

    v.values[LevelValue] = part("level", [&] { return percentText(r.value(QStringLiteral("percent")), levelStatus); });
    // A dash (no reading) reads as 0; the bar stays inside the tank's window whatever the reading.
    const double p = std::clamp(v.values[LevelValue].toDouble(), 0.0, 100.0);

    const QVariant vessel = r.value(QStringLiteral("vessel_type"));
    if (!isMissing(vessel) && vessel.toInt() == 0) {
        v.tankImage = QStringLiteral("chuguan_blue.png");
        v.back = QRect(149, 60, 44, 120);
        const double h = p * 1.2;
        v.bar = QRect(149, int(180 - h), 44, int(h));
    } else {
        v.tankImage = QStringLiteral("woguan_blue.png");
        v.back = QRect(120, 100, 100, 55);
        const double h = p * 0.55;
        v.bar = QRect(120, int(155 - h), 100, int(h));
    }

    v.values[HeightValue] = part(
        "liquid height", [&] { return liquidHeightText(r.value(QStringLiteral("liquid_height")), levelStatus); });
    v.values[PressureValue] = part("pressure",
                                   [&] { return pressureText(r.value(QStringLiteral("pressure")), pressureStatus); });
    v.values[TemperatureValue] = part(
        "temperature", [&] { return temperatureText(r.value(QStringLiteral("temperature")), temperatureStatus); });
    v.values[WeightValue] = part("weight",
                                 [&] { return qualityText(r.value(QStringLiteral("quality")), levelStatus); });
    return v;
}

} // namespace varnel::display
