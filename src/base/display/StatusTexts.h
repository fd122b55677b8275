#pragma once
// The head bar's status strip, worked out without widgets from one status
// snapshot and the alarm counts: one short item each for the concentrator
// line, the cloud, the storage and the alarms, in the operator's words, with
// a tone and a tool tip giving the details.
#include <QString>
#include <QVector>

#include "common/AlarmBoard.h"
#include "common/StationStatus.h"

namespace varnel {

enum class StripTone {
    Ok,   // all is well
    Bad,  // red: something the operator must see
    Warn, // amber: only acknowledged alarms
    Idle, // grey: nothing to tell (no data, no alarm, not known yet)
};

struct StripItem {
    QString text;
    QString toolTip;
    StripTone tone = StripTone::Ok;
    bool operator==(const StripItem& o) const { return text == o.text && toolTip == o.toolTip && tone == o.tone; }
    bool operator!=(const StripItem& o) const { return !(*this == o); }
};

enum StripPart { SerialItem, CloudItem, StorageItem, AlarmItem, StripPartCount };

// A line silent for longer than this many shortest report intervals (while
// none is known, the interval assumed for an unknown one) has "无数据".
constexpr int kSilentIntervals = 3;

// The four items, in StripPart order. `nowSteadyMs` is the steady clock the
// snapshot's frame times were taken on.
QVector<StripItem> stripItems(const StationStatus::Snapshot& status, const AlarmBoard::Counts& alarms,
                              qint64 nowSteadyMs);

// Whether the concentrator line counts as down (closed or failing): the
// cards' time then says so.
bool serialDown(const StationStatus::Snapshot& status);

} // namespace varnel
