// A parameter report closes the pending configuration it confirms (or is
// logged as unsolicited) and is copied into the instrument's realtime row.
// The user-IP answer "i0" closes its entries as done or failed and tells the
// cloud the result.
#include "gateway/CloudGateway.h"
#include "common/CoapMessage.h"
#include "common/NumberText.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "processing/ValueRead.h"
#include "processing/handleDataThread.h"
#include "settings/UriTable.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {
const QString OPEN_ENTRY = QStringLiteral("status = '1' AND (end_time IS NULL OR end_time = '')");

QByteArray userIpResultFrame(quint32 instrument, bool done)
{
    return coap::request(coap::Code::Post, 0x3800, QByteArrayLiteral("i0"),
                         coap::uint32BE(instrument) + (done ? '\x01' : '\x00'));
}

// The text compared with pending values and stored. Fixed-width text fields
// ("k1") arrive zero-padded from the instrument; trailing NULs are padding,
// never part of a value an operator or the cloud can queue, so they go before
// the surrounding blanks. NULs inside the text are kept.
QString reportedText(const QVariant& val)
{
    QString t = value::text(val);
    int end = t.size();
    while (end > 0 && t.at(end - 1) == QChar(0))
        --end;
    t.truncate(end);
    return t.trimmed();
}

// The value as the realtime column's type wants it.
QVariant typedValue(const QString& type, const QVariant& val, const QString& valText)
{
    if (type == QLatin1String("varchar"))
        return valText;
    if (type == QLatin1String("float"))
        return roundTo(value::toNumber(val, "val"), 3);
    qint64 whole = 0;
    if (value::tryWhole(valText, &whole))
        return whole;
    return value::toNumber(valText, "val");
}
} // namespace

void handleDataThread::handleConfig(const RecordList& rows, const ParameterValueReport& report)
{
    VARNEL_RUN_LOGGED(m_errlog, QStringLiteral("handleConfig %1 %2").arg(report.productId, report.uri),
                      [&] { handleParameter(rows, report); });
}

void handleDataThread::handleParameter(const RecordList& rows, const ParameterValueReport& report)
{
    const qint64 now = m_clock->nowSeconds();
    const QString uri = report.uri.trimmed();
    const QString productId = report.productId.trimmed();
    const QVariant& val = report.value;
    const QString valText = reportedText(val);

    if (uri == QLatin1String("i0")) {
        qint64 answer = 0;
        const bool done = value::tryWhole(val, &answer) && answer == 1;
        DBUtil::insertOrUpdateOne(QStringLiteral("UPDATE device_config_log SET status = ?, end_time = ? "
                                                 "WHERE product_id = ? AND uri = 'i0' AND ") +
                                      OPEN_ENTRY,
                                  {done ? QStringLiteral("3") : QStringLiteral("7"), now, productId});
        const QByteArray result = userIpResultFrame(instrumentNumber(productId), done);
        effect([this, result] { CloudGateway::current()->forward(result, m_errlog, nullptr); });
        return;
    }

    // Only an exact text match confirms a pending value ("1.5" is not "1.50").
    const RecordList match = DBUtil::executeQuery(
        QStringLiteral("SELECT id FROM device_config_log WHERE product_id = ? AND uri = ? AND ") + OPEN_ENTRY +
            QStringLiteral(" AND val = ? ORDER BY id LIMIT 1"),
        {productId, uri, valText});
    if (match.isEmpty()) {
        DBUtil::insertOrUpdateOne(
            QStringLiteral("INSERT INTO device_auto_log (product_id, uri, val, create_time) VALUES (?, ?, ?, ?)"),
            {productId, uri, valText, now});
    } else {
        DBUtil::insertOrUpdateOne(QStringLiteral("UPDATE device_config_log SET status = '3', end_time = ? "
                                                 "WHERE product_id = ? AND uri = ? AND ") +
                                      OPEN_ENTRY,
                                  {now, productId, uri});
    }

    if (rows.isEmpty())
        return;
    // The column comes from our own table, never from the report.
    const UriColumn* column = findUriColumn(uri);
    if (!column)
        VARNEL_FAIL(QStringLiteral("no realtime column for uri '%1'").arg(uri));
    const QVariant typed = typedValue(column->type, val, valText);
    DBUtil::insertOrUpdateOne(
        QStringLiteral("UPDATE realtime_data SET %1 = ? WHERE product_id = ?").arg(column->column), {typed, productId});
}

} // namespace varnel
