#include "SimInstrument.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace varnel::sim {

namespace {

qint16 toRaw(double value, double scale)
{
    const double r = std::round(value * scale);
    return qint16(std::clamp(r, -32767.0, 32767.0));
}

// Densities of the media the simulated tanks hold, kg per litre.
// Below this level a random episode may run the tank low.
constexpr double kLowEpisodeBelow = 30.0;

double densityOf(int media)
{
    static const double table[] = {0.45, 0.806, 1.395, 1.141, 1.178, 1.231};
    return media >= 0 && media < 6 ? table[media] : 0.5;
}

} // namespace

Instrument::Instrument(const InstrumentSetup& setup, quint32 seed, double eventChance)
    : m_setup(setup), m_rng(seed ^ (setup.number * 2654435761u)), m_eventChance(eventChance),
      m_intervalSec(std::max(1, setup.intervalSec)), m_level(setup.level), m_pressure(setup.pressure),
      m_temperature(setup.temperature), m_params(setup.params)
{
    m_nextMid = quint16(std::uniform_int_distribution<int>(0x0100, 0xEFFF)(m_rng));
    m_signal = std::uniform_int_distribution<int>(16, 28)(m_rng);
    if (auto s0 = param("s0"); s0 && !s0->numbers.isEmpty() && s0->numbers[0] >= 1)
        m_intervalSec = int(s0->numbers[0]);
}

double Instrument::uniform(double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(m_rng);
}

double Instrument::normal(double sigma)
{
    return std::normal_distribution<double>(0.0, sigma)(m_rng);
}

std::optional<ParamValue> Instrument::param(const QString& uri) const
{
    auto it = m_params.find(uri);
    if (it == m_params.end())
        return std::nullopt;
    return *it;
}

QPair<double, double> Instrument::pair(const char* uri, double lo, double hi) const
{
    auto v = param(uri);
    if (v && v->numbers.size() == 2)
        return {v->numbers[0], v->numbers[1]};
    return {lo, hi};
}

void Instrument::startEvent(EventKind kind, int reports)
{
    m_event = kind;
    m_eventLeft = kind == EventKind::None ? 0 : std::max(1, reports);
}

void Instrument::startDelivery()
{
    m_deliveryLeft = std::uniform_int_distribution<int>(3, 6)(m_rng);
    m_deliveryStep = (uniform(85.0, 90.0) - m_level) / m_deliveryLeft;
}

qint16 Instrument::levelSensorRaw(double percent)
{
    const double heightCm = percent / 100.0 * m_setup.diameterMm / 10.0;
    switch (m_setup.levelSensorType) {
    case 0: { // differential pressure in kPa, tenths on the wire
        const double kPa = densityOf(m_setup.media) * 9.81 * heightCm / 100.0;
        return toRaw(kPa + normal(0.02), 10.0);
    }
    case 1: // capacitance in pF, tenths on the wire
        return toRaw(60.0 + percent * 1.2 + normal(0.1), 10.0);
    case 2:
        return toRaw(heightCm, 10.0); // station: raw*10 cm/100
    case 3:
        return toRaw(heightCm / 2.0, 1.0); // raw*10 * 0.2
    case 4:
        return toRaw(heightCm / 0.15, 1.0); // raw * 0.15
    case 5:
        return toRaw(heightCm, 10.0); // raw * 0.1
    default:
        return toRaw(percent, 10.0);
    }
}

Telemetry Instrument::nextReport()
{
    ++m_reports;
    // Episodes: the scripted first one, then now and then a random one.
    if (m_eventLeft <= 0) {
        if (m_setup.firstEventReport > 0 && m_reports == m_setup.firstEventReport)
            startEvent(m_setup.firstEvent, m_setup.firstEventLength);
        else if (m_eventChance > 0 && uniform(0, 1) < m_eventChance) {
            static const EventKind kinds[] = {EventKind::PressureHigh, EventKind::PressureFault, EventKind::LevelLow,
                                              EventKind::LevelFault, EventKind::TemperatureHigh};
            const EventKind kind = kinds[std::uniform_int_distribution<int>(0, 4)(m_rng)];
            // A tank only runs low from a low level: the episode draws off the rest.
            if (kind != EventKind::LevelLow || m_level < kLowEpisodeBelow)
                startEvent(kind, std::uniform_int_distribution<int>(2, 4)(m_rng));
        }
    }
    const EventKind event = m_eventLeft > 0 ? m_event : EventKind::None;
    if (m_eventLeft > 0)
        --m_eventLeft;

    // Gas is drawn off steadily; a nearly empty tank gets a delivery over a
    // few reports, and so does one after a low-level episode.
    if (event == EventKind::LevelLow) {
        if (!m_low)
            m_level = std::max(0.5, pair("l6", 10, 90).first - uniform(1.0, 4.0));
        m_low = true;
    } else {
        if (m_low || (m_deliveryLeft == 0 && m_level < 12.0))
            startDelivery();
        m_low = false;
        if (m_deliveryLeft > 0) {
            m_level = std::min(95.0, m_level + m_deliveryStep + normal(0.1));
            --m_deliveryLeft;
        } else {
            m_level -= uniform(0.05, 0.3) * std::min(4.0, m_intervalSec / 5.0);
        }
    }
    m_pressure += 0.15 * (m_setup.pressure - m_pressure) + normal(0.012);
    m_pressure = std::clamp(m_pressure, 0.02, std::max(0.1, m_setup.pressure * 2.0));
    m_temperature += 0.1 * (m_setup.temperature - m_temperature) + normal(0.25);
    m_signal = std::clamp(m_signal + std::uniform_int_distribution<int>(-1, 1)(m_rng), 8, 31);

    double percent = m_level;
    double pressure = m_pressure;
    double temperature = m_temperature;
    if (event == EventKind::PressureHigh)
        pressure = pair("p4", 0.1, 1.6).second + uniform(0.05, 0.2);
    else if (event == EventKind::TemperatureHigh)
        temperature = pair("t4", -40, 60).second + uniform(1.0, 5.0);

    Telemetry t;
    t.number = m_setup.number;
    t.levelSensorType = quint8(m_setup.levelSensorType);
    t.percentRaw = toRaw(percent, 10.0);
    t.levelRaw = event == EventKind::LevelFault ? kMissing : levelSensorRaw(percent);
    t.pressureRaw = event == EventKind::PressureFault ? kMissing : toRaw(pressure, 1000.0);
    t.temperatureRaw = toRaw(temperature, 10.0);
    t.accX = qint8(std::uniform_int_distribution<int>(-2, 2)(m_rng));
    t.accY = qint8(std::uniform_int_distribution<int>(-2, 2)(m_rng));
    t.accZ = qint8(std::uniform_int_distribution<int>(62, 66)(m_rng));
    t.cnt = ++m_cnt;
    t.lng = m_setup.lng + normal(0.000004);
    t.lat = m_setup.lat + normal(0.000004);
    t.speed = 0.0f;
    t.signal = quint8(m_signal);
    return t;
}

std::optional<Instrument::Answer> Instrument::apply(const ConfigItem& item, QString* note)
{
    QString dummy;
    if (!note)
        note = &dummy;
    if (item.restart) {
        m_cnt = 0;
        *note = QStringLiteral("restart: counter reset");
        return std::nullopt;
    }
    if (item.uri == QLatin1String("i0")) {
        // User addresses: stored, and the one-byte result says it was taken.
        m_params.insert(item.uri, item.value);
        *note = QStringLiteral("user addresses set to %1").arg(item.value.text);
        ParamValue ok;
        ok.numbers << 1;
        return Answer{item.uri, ok};
    }
    const ValueKind kind = reportKind(item.uri);
    if (kind == ValueKind::None) {
        *note = QStringLiteral("parameter %1 is not kept by this instrument").arg(item.uri);
        return std::nullopt;
    }
    const bool textKind = kind == ValueKind::Text || kind == ValueKind::Text27;
    if (textKind != item.value.isText || (!textKind && item.value.numbers.size() != valueCount(kind))) {
        *note = QStringLiteral("parameter %1 arrived in a layout it does not have").arg(item.uri);
        return std::nullopt;
    }
    m_params.insert(item.uri, item.value);
    *note = QStringLiteral("%1 set to %2").arg(item.uri, item.value.display());
    if (item.uri == QLatin1String("s0") && item.value.numbers[0] >= 1)
        m_intervalSec = int(item.value.numbers[0]);
    else if (item.uri == QLatin1String("v2") && item.value.numbers[0] >= 100)
        m_setup.diameterMm = int(item.value.numbers[0]);
    else if (item.uri == QLatin1String("m0"))
        m_setup.media = int(item.value.numbers[0]);
    return Answer{item.uri, item.value};
}

QVector<Instrument::Answer> Instrument::announcement(const QStringList& only) const
{
    if (!only.isEmpty()) {
        QVector<Answer> out;
        for (const QString& uri : only)
            if (auto v = param(uri))
                out.append(Answer{uri, *v});
        return out;
    }
    // Interval and alarm thresholds first: they decide what the station judges.
    static const char* order[] = {"s0", "s9", "p4", "t4", "l6", "v0", "v1", "v2", "m0"};
    QVector<Answer> out;
    QSet<QString> done;
    for (const char* uri : order) {
        if (auto v = param(uri)) {
            out.append(Answer{uri, *v});
            done.insert(uri);
        }
    }
    for (auto it = m_params.begin(); it != m_params.end(); ++it)
        if (!done.contains(it.key()))
            out.append(Answer{it.key(), it.value()});
    return out;
}

} // namespace varnel::sim
