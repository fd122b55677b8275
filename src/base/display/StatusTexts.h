#pragma once
// The head bar's notices of the station's own health, worked out from one
// status snapshot without widgets: what is wrong now, in the operator's words.
#include <QList>
#include <QString>

#include "common/StationStatus.h"

namespace varnel {

struct StatusNotice {
    QString text;     // shown in the head bar, red
    QString toolTip;  // details
    bool operator==(const StatusNotice& o) const { return text == o.text && toolTip == o.toolTip; }
};

// Nothing when all is well; otherwise one notice per thing that is wrong, in
// a fixed order (serial link, storage, disk).
QList<StatusNotice> headNotices(const StationStatus::Snapshot& status);

} // namespace varnel
