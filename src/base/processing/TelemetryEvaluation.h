#pragma once
// The evaluation of one telemetry report as a decision: statuses, liquid
// height, weight and fillable quantity, online state, acknowledgement
// changes, the alarm output and base-data requests, and the row the writers
// store. It reads no database: the instrument's realtime row comes in, and
// the processing thread applies the result inside the report's transaction.
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>

#include "common/AlarmBoard.h"
#include "common/InstrumentReport.h"
#include "common/Record.h"

namespace varnel {

class ErrorLog;

struct EvaluationInput {
    // The instrument's realtime row as looked up (stored statuses as
    // oldp_status, oldt_status, oldl_status), with unreadable base data
    // already removed; null for an instrument without a row.
    const Record* realtimeRow = nullptr;
    bool unreadableBaseData = false; // a value was removed from the row
    qint64 now = 0;                  // Unix seconds: the previous report time of an instrument never heard
    QStringList temperatureModels;   // DEFAULT temperature_model
    ErrorLog* errlog = nullptr;      // the classifiers' notes
    // The instrument on the alarm board: the operator's "忽略" there holds
    // while the row is behind.
    std::optional<AlarmBoard::Entry> boardEntry;
};

struct Evaluation {
    // What becomes of an acknowledgement value (pressure_confirm, ...).
    enum class Confirm {
        Keep,        // left as stored: an acknowledged alarm still online in the same state
        Clear,       // 0, with the realtime update: the quantity is normal
        Raise,       // 1, unless the operator answered since the lookup
        Acknowledge, // 2, with the realtime update: the operator's answer on the board, not yet in the row
    };
    struct Quantity {
        const char* column;
        int status = 0;
        Confirm confirm = Confirm::Keep;
        QVariant storedConfirm; // the guard of a raise: the value the lookup read
    };
    enum class AlarmOutput {
        Leave,
        On,            // with the popup
        OffIfNoneLeft, // an unacknowledged alarm cleared: off once no instrument has one
    };

    bool firstReport = false; // no realtime row yet: it is created
    int levelStatus = 0;      // what the level's acknowledgement and alarm follow
    // What the row stores: 116 where no weight could be computed on a tank
    // with vessel data, so a level sensor fault never matches it and is
    // raised again with every report.
    int storedLevelStatus = 0;
    int pressureStatus = 0;
    int temperatureStatus = 0;
    std::optional<qint64> liquidHeight; // cm, reed-switch sensors
    QVariant quality;                   // kg as "%.1f" text, or kNoReading
    QVariant maxNeed;                   // kg still to fill as "%.1f" text, -1 without weight; none for a first report
    bool online = true;
    // pressure, temperature, level
    std::array<Quantity, 3> quantities{{{"pressure_confirm", 0, Confirm::Keep, {}},
                                        {"temperature_confirm", 0, Confirm::Keep, {}},
                                        {"percent_confirm", 0, Confirm::Keep, {}}}};
    AlarmOutput alarm = AlarmOutput::Leave;
    // The instrument on the operator's alarm summary as judged (a first
    // report: off it, with no acknowledgement values yet).
    AlarmBoard::Entry alarmState;
    int baseDataFetches = 0;      // asks for the base data now (two when version and tank data both lack)
    bool refetchBaseData = false; // an unreadable value: asked again, at most once an hour
    // The report with the decided values, as the his_data and realtime_data
    // writers take it; a cleared acknowledgement value goes with it.
    Record row;
};

// Never touches the database. Throws VarnelError where the report cannot be
// judged (an unreadable pressure sensor type).
Evaluation evaluateTelemetry(const TelemetryReport& report, const EvaluationInput& input);

} // namespace varnel
