#include "link/InstrumentHandlers.h"

#include "common/VarnelError.h"
#include "gateway/CloudGateway.h"
#include "link/ParameterReportTable.h"
#include "link/TelemetryReport.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"

namespace varnel {

HandlerResult postO2(const QByteArray& payload, DataQueue* que, ErrorLog* errlog, const DownConfigSource& downConfig)
{
    if (payload.size() != kTelemetryPayloadSize) {
        if (errlog)
            errlog->infoLog(kTelemetryLengthNotice);
        return HandlerResult::refused();
    }
    HandlerResult result = HandlerResult::refused();
    VARNEL_RUN_LOGGED(errlog, QStringLiteral("post_o2"), [&] {
        TelemetryReport report = telemetryReport(payload);
        const QString productId = report.productId;
        if (!que)
            VARNEL_FAIL(QStringLiteral("no data queue"));
        // Queued first: the report counts even if the configuration lookup fails.
        que->put(std::move(report));

        const std::optional<DownConfig> config = downConfig ? downConfig(productId) : std::nullopt;
        // The reply is settled first: a notice that cannot go out costs the instrument nothing.
        result = HandlerResult::accepted(config ? config->bytes : QByteArray());
        if (config && !config->cloudNotice.isEmpty())
            CloudGateway::current()->forward(config->cloudNotice, nullptr, nullptr);
    });
    return result;
}

void registerInstrumentHandlers(HandlerTable& table, DataQueue* que, ErrorLog* errlog, DownConfigSource downConfig)
{
    table.add(QStringLiteral("post_o2"), [que, errlog, downConfig = std::move(downConfig)](const QByteArray& payload) {
        return postO2(payload, que, errlog, downConfig);
    });
    for (const ParameterReport& row : parameterReports()) {
        const ParameterReport* r = &row; // rows live for the whole process
        table.add(row.handlerName(), [r, que, errlog](const QByteArray& payload) {
            return handleParameterReport(*r, payload, que, errlog);
        });
    }
}

} // namespace varnel
