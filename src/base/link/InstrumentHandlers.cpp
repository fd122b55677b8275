#include "link/InstrumentHandlers.h"

#include "common/VarnelError.h"
#include "link/ParameterReportTable.h"
#include "link/TelemetryReport.h"
#include "log/ErrorLog.h"

namespace varnel {

HandlerResult postO2(const QByteArray& payload, DataQueue* que, ErrorLog* errlog,
                     const DownConfigSource& downConfig)
{
    if (payload.size() != kTelemetryPayloadSize) {
        if (errlog)
            errlog->infoLog(kTelemetryLengthNotice);
        return HandlerResult::refused();
    }
    try {
        Record record = telemetryRecord(payload);
        const QString productId = record.value(QStringLiteral("product_id")).toString();
        if (!que)
            throw VarnelError(QStringLiteral("no data queue"));
        // Queued first: the report counts even if the configuration lookup fails.
        que->put(std::move(record));

        std::optional<QByteArray> config;
        if (downConfig)
            config = downConfig(productId);
        if (config && !config->isEmpty())
            return HandlerResult::accepted(*config);
        return HandlerResult::accepted();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(errlog, QStringLiteral("post_o2: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        VARNEL_ERRLOG(errlog, QStringLiteral("post_o2: unknown failure"));
    }
    return HandlerResult::refused();
}

void registerInstrumentHandlers(HandlerTable& table, DataQueue* que, ErrorLog* errlog,
                                DownConfigSource downConfig)
{
    table.add(QStringLiteral("post_o2"),
              [que, errlog, downConfig = std::move(downConfig)](const QByteArray& payload) {
                  return postO2(payload, que, errlog, downConfig);
              });
    for (const ParameterReport& row : parameterReports()) {
        const ParameterReport* r = &row;  // rows live for the whole process
        table.add(row.handlerName(), [r, que, errlog](const QByteArray& payload) {
            return handleParameterReport(*r, payload, que, errlog);
        });
    }
}

} // namespace varnel
