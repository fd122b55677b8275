#pragma once
// The handlers of instrument requests: the telemetry report post_o2, the
// user-IP answer post_i0 and the 44 put_ parameter reports. Each queues its
// report (common/InstrumentReport.h) for the processing thread.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "common/SafeQueue.h"
#include "link/HandlerTable.h"
#include "storage/DBSqlHandle.h"

namespace varnel {

class ErrorLog;

// Configuration waiting for an instrument, or nothing.
using DownConfigSource = std::function<std::optional<DownConfig>(const QString& productId)>;

// Registers post_o2, post_i0 and the 44 put_ handlers into the table.
void registerInstrumentHandlers(HandlerTable& table, DataQueue* que, ErrorLog* errlog,
                                DownConfigSource downConfig = &DBSqlHandle::getDownConfig);

// The "o2" handler on its own: wrong length refused with a notice; the record
// is queued before the configuration source is asked, and a notice for the
// cloud that comes with the configuration is forwarded.
HandlerResult postO2(const QByteArray& payload, DataQueue* que, ErrorLog* errlog, const DownConfigSource& downConfig);

} // namespace varnel
