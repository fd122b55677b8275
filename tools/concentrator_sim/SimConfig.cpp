#include "SimConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace varnel::sim {

namespace {

const QVector<QPair<EventKind, QString>>& eventNames()
{
    static const QVector<QPair<EventKind, QString>> names = {
        {EventKind::None, "none"},
        {EventKind::PressureHigh, "pressure_high"},
        {EventKind::PressureFault, "pressure_fault"},
        {EventKind::LevelLow, "level_low"},
        {EventKind::LevelFault, "level_fault"},
        {EventKind::TemperatureHigh, "temperature_high"},
    };
    return names;
}

void setParam(InstrumentSetup& s, const char* uri, const QString& text)
{
    if (!s.params.contains(uri)) {
        if (auto v = parseParamText(uri, text))
            s.params.insert(uri, *v);
    }
}

bool readInt(const QJsonObject& o, const char* key, int lo, int hi, int& out, QString* error)
{
    if (!o.contains(key))
        return true;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble(-1e300);
    if (!v.isDouble() || d != double(qint64(d)) || d < lo || d > hi) {
        *error = QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(lo).arg(hi);
        return false;
    }
    out = int(d);
    return true;
}

bool readDouble(const QJsonObject& o, const char* key, double lo, double hi, double& out, QString* error)
{
    if (!o.contains(key))
        return true;
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || v.toDouble() < lo || v.toDouble() > hi) {
        *error = QStringLiteral("\"%1\" must be a number from %2 to %3").arg(key).arg(lo).arg(hi);
        return false;
    }
    out = v.toDouble();
    return true;
}

} // namespace

QString eventName(EventKind kind)
{
    for (const auto& [k, name] : eventNames())
        if (k == kind)
            return name;
    return QStringLiteral("none");
}

std::optional<EventKind> eventFromName(const QString& name)
{
    for (const auto& [k, n] : eventNames())
        if (n == name)
            return k;
    return std::nullopt;
}

void fillDefaultParams(InstrumentSetup& s)
{
    setParam(s, "s0", QString::number(s.intervalSec));
    setParam(s, "s9", "2");         // pressure sensor type: 3.5 MPa full scale
    setParam(s, "p4", "0.10,1.60"); // pressure alarm, MPa
    setParam(s, "t4", "-40,60");    // temperature alarm, degrees Celsius
    setParam(s, "l6", "10,90");     // level alarm, percent
    setParam(s, "v0", QString::number(s.vesselType));
    setParam(s, "v1", QString::number(s.volumeL));
    setParam(s, "v2", QString::number(s.diameterMm));
    setParam(s, "m0", QString::number(s.media));
}

InstrumentSetup defaultInstrument(quint32 number, int index)
{
    InstrumentSetup s;
    s.number = number;
    s.levelSensorType = QVector<int>{2, 0, 1, 3, 5, 4}.at(index % 6);
    // The third tank starts low: the demo shows a delivery within minutes.
    s.level = QVector<double>{82, 71, 24, 49, 38, 27}.at(index % 6);
    s.pressure = 0.45 + 0.12 * (index % 5);
    s.temperature = 16.0 + 2.5 * (index % 4);
    s.lng += 0.0031 * index;
    s.lat -= 0.0017 * index;
    s.media = QVector<int>{0, 1, 3, 2, 4}.at(index % 5);
    s.diameterMm = 1900 + 200 * (index % 3);
    s.volumeL = 15000 + 5000 * (index % 4);
    // Stagger the first episodes so the demo shows an alarm early.
    s.firstEventReport = 4 + 3 * index;
    s.firstEvent = QVector<EventKind>{EventKind::PressureHigh, EventKind::LevelFault, EventKind::TemperatureHigh}.at(
        index % 3);
    fillDefaultParams(s);
    return s;
}

SimConfig defaultConfig()
{
    SimConfig c;
    for (int i = 0; i < 3; ++i)
        c.instruments << defaultInstrument(1001 + quint32(i), i);
    return c;
}

std::optional<SimConfig> loadConfigJson(const QByteArray& json, const SimConfig& base, QString* error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (doc.isNull() || !doc.isObject()) {
        *error = doc.isNull() ? QStringLiteral("not JSON: %1").arg(perr.errorString())
                              : QStringLiteral("the top level must be an object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    SimConfig c = base;
    int selfCheck = c.selfCheckResult;
    int seed = int(c.seed & 0x7FFFFFFF);
    int defaultInterval = 5;
    if (!readInt(root, "gap_ms", 30, 10000, c.gapMs, error) ||
        !readInt(root, "reply_timeout_ms", 100, 60000, c.replyTimeoutMs, error) ||
        !readInt(root, "start_delay_ms", 0, 60000, c.startDelayMs, error) ||
        !readInt(root, "self_check", 0, 255, selfCheck, error) || !readInt(root, "seed", 0, 0x7FFFFFFF, seed, error) ||
        !readInt(root, "interval", 1, 65535, defaultInterval, error) ||
        !readDouble(root, "event_chance", 0.0, 1.0, c.eventChance, error))
        return std::nullopt;
    c.selfCheckResult = quint8(selfCheck);
    c.seed = quint32(seed);
    if (root.contains("ack_commands"))
        c.ackCommands = root.value("ack_commands").toBool(true);
    if (root.contains("back_to_back"))
        c.backToBack = root.value("back_to_back").toBool(false);
    if (root.contains("announce")) {
        // true/false, or the list of URIs to report on first contact.
        const QJsonValue a = root.value("announce");
        if (a.isBool()) {
            c.announce = a.toBool();
        } else if (a.isArray()) {
            c.announce = true;
            c.announceUris.clear();
            for (const QJsonValue& u : a.toArray()) {
                if (reportKind(u.toString()) == ValueKind::None) {
                    *error =
                        QStringLiteral("\"announce\" names %1, which is no reportable parameter").arg(u.toString());
                    return std::nullopt;
                }
                c.announceUris << u.toString();
            }
        } else {
            *error = QStringLiteral("\"announce\" must be true, false or a list of URIs");
            return std::nullopt;
        }
    }
    if (root.contains("version")) {
        QByteArray v = root.value("version").toString().toUtf8();
        if (!v.startsWith("D2") || v.size() > kVersionFrameSize) {
            *error = QStringLiteral("\"version\" must begin with D2 and fit in 20 bytes");
            return std::nullopt;
        }
        c.versionText = v.leftJustified(kVersionFrameSize, ' ');
    }

    if (root.contains("instruments")) {
        const QJsonValue list = root.value("instruments");
        if (!list.isArray() || list.toArray().isEmpty()) {
            *error = QStringLiteral("\"instruments\" must be a non-empty list");
            return std::nullopt;
        }
        c.instruments.clear();
        QSet<quint32> seen;
        int index = 0;
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject()) {
                *error = QStringLiteral("instrument %1 is not an object").arg(index + 1);
                return std::nullopt;
            }
            const QJsonObject o = item.toObject();
            const double n = o.value("number").toDouble(-1);
            if (!o.value("number").isDouble() || n < 0 || n > 4294967295.0 || n != double(qint64(n))) {
                *error = QStringLiteral("instrument %1 needs a \"number\" from 0 to 4294967295").arg(index + 1);
                return std::nullopt;
            }
            InstrumentSetup s = defaultInstrument(quint32(n), index);
            s.params.clear();
            s.intervalSec = defaultInterval;
            const QString where = QStringLiteral("instrument %1: ").arg(quint32(n));
            QString err;
            if (!readInt(o, "interval", 1, 65535, s.intervalSec, &err) ||
                !readInt(o, "level_sensor", 0, 255, s.levelSensorType, &err) ||
                !readInt(o, "tank", 0, 255, s.vesselType, &err) || !readInt(o, "media", 0, 255, s.media, &err) ||
                !readInt(o, "diameter", 100, 10000, s.diameterMm, &err) ||
                !readInt(o, "volume", 1, 10000000, s.volumeL, &err) || !readDouble(o, "level", 0, 100, s.level, &err) ||
                !readDouble(o, "pressure", 0, 30, s.pressure, &err) ||
                !readDouble(o, "temperature", -200, 100, s.temperature, &err) ||
                !readDouble(o, "lng", -180, 180, s.lng, &err) || !readDouble(o, "lat", -90, 90, s.lat, &err) ||
                !readInt(o, "first_event_report", 0, 1000000, s.firstEventReport, &err) ||
                !readInt(o, "first_event_length", 1, 1000, s.firstEventLength, &err)) {
                *error = where + err;
                return std::nullopt;
            }
            if (o.contains("first_event")) {
                const auto kind = eventFromName(o.value("first_event").toString());
                if (!kind) {
                    *error = where +
                             QStringLiteral("unknown \"first_event\" %1").arg(o.value("first_event").toString());
                    return std::nullopt;
                }
                s.firstEvent = *kind;
            }
            if (o.contains("params")) {
                const QJsonObject params = o.value("params").toObject();
                for (auto it = params.begin(); it != params.end(); ++it) {
                    const QString text = it.value().isString() ? it.value().toString()
                                                               : QString::number(it.value().toDouble(), 'g', 10);
                    const auto v = parseParamText(it.key(), text);
                    if (!v) {
                        *error = where +
                                 QStringLiteral("parameter %1 = %2 does not fit its layout").arg(it.key(), text);
                        return std::nullopt;
                    }
                    s.params.insert(it.key(), *v);
                }
            }
            if (seen.contains(s.number)) {
                *error = where + QStringLiteral("listed twice");
                return std::nullopt;
            }
            seen.insert(s.number);
            fillDefaultParams(s);
            c.instruments << s;
            ++index;
        }
    }
    return c;
}

} // namespace varnel::sim
