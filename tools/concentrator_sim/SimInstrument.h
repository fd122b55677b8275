#pragma once
// One simulated tank instrument: readings that drift as gas is drawn and the
// weather moves, deliveries when the tank runs low, abnormal episodes now
// and then, and the parameters it keeps and reports back when the station
// configures it.
#include "SimConfig.h"
#include "SimProtocol.h"

#include <QMap>
#include <QString>
#include <optional>
#include <random>

namespace varnel::sim {

class Instrument {
public:
    Instrument(const InstrumentSetup& setup, quint32 seed, double eventChance);

    quint32 number() const { return m_setup.number; }
    QString productId() const { return m_setup.productId(); }
    int intervalSec() const { return m_intervalSec; }
    int levelSensorType() const { return m_setup.levelSensorType; }

    // Message id for the next request; the instrument's own counter.
    quint16 takeMid() { return m_nextMid++; }

    // The readings of the next report; advances the drift and the episodes.
    Telemetry nextReport();
    int reportsMade() const { return m_reports; }
    EventKind activeEvent() const { return m_eventLeft > 0 ? m_event : EventKind::None; }
    // Plays `kind` for the next `reports` reports.
    void startEvent(EventKind kind, int reports);

    // What the instrument reports back after applying a configuration item.
    struct Answer {
        QString uri;
        ParamValue value;
    };
    // Applies the item: nothing to report for a restart or a URI the
    // instrument does not keep; `note` tells what happened, for the log.
    std::optional<Answer> apply(const ConfigItem& item, QString* note);

    // The parameters to report when the instrument first reaches the station:
    // those of `only` (all it keeps when empty).
    QVector<Answer> announcement(const QStringList& only = {}) const;
    std::optional<ParamValue> param(const QString& uri) const;

private:
    double uniform(double lo, double hi);
    double normal(double sigma);
    // Threshold pair of a parameter, or the fallback.
    QPair<double, double> pair(const char* uri, double lo, double hi) const;
    qint16 levelSensorRaw(double percent);
    // A delivery: the level rises to 85-90 % over the next 3 to 6 reports.
    void startDelivery();

    InstrumentSetup m_setup;
    std::mt19937 m_rng;
    double m_eventChance;
    int m_intervalSec;
    quint16 m_nextMid;
    int m_reports = 0;
    quint16 m_cnt = 0;
    double m_level;
    double m_pressure;
    double m_temperature;
    int m_signal;
    EventKind m_event = EventKind::None;
    int m_eventLeft = 0;
    bool m_low = false;     // a low-level episode holds the tank below its low threshold
    int m_deliveryLeft = 0; // reports of the delivery still to come
    double m_deliveryStep = 0;
    QMap<QString, ParamValue> m_params;
};

} // namespace varnel::sim
