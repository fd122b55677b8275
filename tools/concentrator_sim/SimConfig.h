#pragma once
// What the simulator plays: the concentrator's behaviour and the set of
// instruments behind it, from built-in defaults, a JSON file and the command
// line.
#include "SimProtocol.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace varnel::sim {

// Abnormal episodes an instrument plays now and then, so alarms rise and clear.
enum class EventKind { None, PressureHigh, PressureFault, LevelLow, LevelFault, TemperatureHigh };
QString eventName(EventKind kind);
std::optional<EventKind> eventFromName(const QString& name);

struct InstrumentSetup {
    quint32 number = 0;
    int intervalSec = 5;
    int levelSensorType = 2; // 0 differential pressure, 1 capacitance, 2..5 reed pipe
    int vesselType = 0;      // tank kind code
    int media = 0;           // medium code
    int diameterMm = 2000;
    int volumeL = 20000;
    double level = 70.0;   // percent at start
    double pressure = 0.6; // MPa, the value it wanders around
    double temperature = 20.0;
    double lng = 118.7969;
    double lat = 32.0603;
    // Reported when the instrument first reaches the station, and updated by
    // configuration; by URI ("p4" -> 0.10,1.60).
    QMap<QString, ParamValue> params;
    // First abnormal episode: from this report on (1 = the first), or never (0).
    int firstEventReport = 0;
    EventKind firstEvent = EventKind::None;
    int firstEventLength = 3;

    QString productId() const { return QStringLiteral("20") + QString::number(number); }
};

struct SimConfig {
    QVector<InstrumentSetup> instruments;
    int gapMs = 80;            // quiet time between two frames the simulator sends
    int replyTimeoutMs = 1500; // give up waiting for the station's acknowledgement
    int idleFrameMs = 15;      // silence that ends a frame received from the station
    int startDelayMs = 300;    // after the station opens the port
    quint8 selfCheckResult = 0;
    bool ackCommands = true;
    bool announce = true;      // report parameters on first contact
    QStringList announceUris;  // which ones; empty: every parameter the instrument keeps
    double eventChance = 0.04; // per report, chance that an abnormal episode starts
    // Each report leaves as soon as the previous request is answered, the
    // instruments in turn whatever their intervals: the line as full as the
    // station lets it be (benchmarks, a loaded demo).
    bool backToBack = false;
    quint32 seed = 1;
    QByteArray versionText = QByteArrayLiteral("D2-SIM-CONC-V1.2.005");
};

// The demo set: three tanks with different level sensors.
SimConfig defaultConfig();
// A default instrument for a number (index spreads positions and readings).
InstrumentSetup defaultInstrument(quint32 number, int index);
// Fills the parameters an instrument reports on first contact, where missing.
void fillDefaultParams(InstrumentSetup& setup);

// Reads a JSON configuration over `base`. Returns nothing and sets `error` on
// a malformed file or value.
std::optional<SimConfig> loadConfigJson(const QByteArray& json, const SimConfig& base, QString* error);

} // namespace varnel::sim
