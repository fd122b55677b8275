#pragma once
// What the alarm list shows, worked out without widgets: one row per
// instrument in alarm now (the AlarmBoard) and one per open popup whose
// instrument has recovered meanwhile, unacknowledged alarms first, then the
// newest first.
#include <QList>
#include <QString>
#include <QVector>

#include "common/AlarmBoard.h"

namespace varnel::display {

enum class AlarmState { Unacknowledged, Ignored, Recovered };

// An open popup: its instrument and what it was opened for.
struct OpenAlarm {
    QString productId;
    QString name;
    int status[AlarmBoard::QuantityCount] = {};
    bool inAlarm[AlarmBoard::QuantityCount] = {};
    qint64 since = 0; // Unix seconds
};

struct AlarmRow {
    QString productId;
    QString name;       // the tank's name; its product id when it has none
    QString conditions; // "压力高 液位传感器故障"
    QString since;      // local time of the episode's first report
    QString state;      // "未确认", "已忽略" or "已恢复"
    AlarmState kind = AlarmState::Unacknowledged;
    qint64 sinceSeconds = 0;
    bool operator==(const AlarmRow& o) const;
    bool operator!=(const AlarmRow& o) const { return !(*this == o); }
};

// The quantities in alarm in words, pressure, level, then temperature as the
// popup names them: "压力低" for status 1, "压力高" for 2, "压力传感器故障"
// for any other status.
QString alarmConditions(const int status[], const bool inAlarm[]);

// `boardLoaded` false: the board does not know yet which instruments are
// well, so a popup off it is listed as not acknowledged rather than recovered.
QVector<AlarmRow> alarmRows(const QList<AlarmBoard::Entry>& board, const QList<OpenAlarm>& popups,
                            bool boardLoaded = true);

} // namespace varnel::display
