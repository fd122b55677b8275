// The downlink configuration queue: choosing and encoding the value that goes
// out with an instrument's acknowledgement, queueing and cancelling values.
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

#include "cloud/CloudGateway.h"
#include "common/ProductId.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"
#include "storage/StorageClock.h"
#include "storage/ValueBinding.h"

namespace varnel {

namespace {

const QString kRestartUri = QStringLiteral("01");

qlonglong parseWhole(const QString& text, qlonglong min, qlonglong max)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        throw VarnelError(QStringLiteral("'%1' is not a whole number").arg(text));
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw VarnelError(QStringLiteral("%1 is outside %2..%3").arg(t).arg(min).arg(max));
    return v;
}

float parseFloat(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    bool ok = number.match(t).hasMatch();
    const double v = ok ? t.toDouble(&ok) : 0.0;
    if (!ok)
        throw VarnelError(QStringLiteral("'%1' is not a number").arg(text));
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
        throw VarnelError(QStringLiteral("%1 does not fit a 32-bit float").arg(t));
    return static_cast<float>(v);
}

QStringList splitItems(const QString& val, int count)
{
    const QStringList items = val.split(QLatin1Char(','));
    if (items.size() != count)
        throw VarnelError(QStringLiteral("'%1' needs %2 values, has %3").arg(val).arg(count).arg(items.size()));
    return items;
}

void appendBig(QByteArray& out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendFloat(QByteArray& out, float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    appendBig(out, bits, 4);
}

void appendWholes(QByteArray& out, const QString& val, int count, qlonglong min, qlonglong max, int bytes)
{
    for (const QString& item : splitItems(val, count))
        appendBig(out, static_cast<quint64>(parseWhole(item, min, max)), bytes);
}

void appendFloats(QByteArray& out, const QString& val, int count)
{
    for (const QString& item : splitItems(val, count))
        appendFloat(out, parseFloat(item));
}

// Value bytes of a pending value: by the catalogue's letter, else by URI.
QByteArray valueBytes(const QString& uri, const QString& val, const QString& format)
{
    if (val.isEmpty())
        throw VarnelError(QStringLiteral("empty value for %1").arg(uri));
    QByteArray out;
    if (format == QLatin1String("B"))
        appendBig(out, static_cast<quint64>(parseWhole(val, 0, 0xFF)), 1);
    else if (format == QLatin1String("H"))
        appendBig(out, static_cast<quint64>(parseWhole(val, 0, 0xFFFF)), 2);
    else if (format == QLatin1String("I"))
        appendBig(out, static_cast<quint64>(parseWhole(val, 0, 0xFFFFFFFFLL)), 4);
    else if (format == QLatin1String("f"))
        appendFloat(out, parseFloat(val));
    else if (uri == QLatin1String("c1"))
        appendFloats(out, val, 3);
    else if (uri == QLatin1String("d3"))
        appendFloats(out, val, 5);
    else if (uri == QLatin1String("i0") || uri == QLatin1String("i1") || uri == QLatin1String("k1"))
        out = val.toUtf8();
    else if (uri == QLatin1String("l6"))
        appendWholes(out, val, 2, 0, 0xFF, 1);
    else if (uri == QLatin1String("p2") || uri == QLatin1String("p10"))
        appendWholes(out, val, 3, 0, 0xFFFF, 2);
    else if (uri == QLatin1String("p4") || uri == QLatin1String("p13"))
        appendFloats(out, val, 2);
    else if (uri == QLatin1String("t2"))
        appendWholes(out, val, 4, 0, 0xFFFF, 2);
    else if (uri == QLatin1String("t4")) {
        for (const QString& item : splitItems(val, 2))
            appendBig(out, static_cast<quint16>(static_cast<qint16>(parseWhole(item, -32768, 32767))), 2);
    }
    return out;
}

QString entryText(const QString& uri, const QString& val, const QString& colName, const QString& format)
{
    return QStringLiteral("{'uri': '%1', 'val': '%2', 'col_name': '%3', 'value_format': '%4'}")
        .arg(uri, val, colName, format);
}

} // namespace

std::optional<QByteArray> DBSqlHandle::getDownConfig(const QString& productId)
{
    try {
        const qlonglong now = storage::clock()->nowSeconds();
        const RecordList pending = DBUtil::executeQuery(
            QStringLiteral("SELECT d.uri AS uri, d.val AS val, d.col_name AS col_name, "
                           "(SELECT s.value_format FROM sysinfo_coap s WHERE s.uri = d.uri LIMIT 1) AS value_format "
                           "FROM device_config_log d "
                           "WHERE d.product_id = ? AND d.status = '1' AND (d.end_time IS NULL OR d.end_time = '') ORDER BY d.id"),
            {productId});
        if (pending.isEmpty())
            return std::nullopt;

        // A pending restart goes before everything else.
        Record chosen = pending.first();
        for (const Record& entry : pending) {
            if (entry.value(QStringLiteral("col_name")).toString() == QLatin1String("restart")) {
                chosen = entry;
                break;
            }
        }
        const QString uri = chosen.value(QStringLiteral("uri")).toString();
        const QString val = chosen.value(QStringLiteral("val")).toString().trimmed();
        const QString colName = chosen.value(QStringLiteral("col_name")).toString();
        const QString format = chosen.value(QStringLiteral("value_format")).toString();

        // The restart goes out (and is closed) whatever becomes of its value bytes.
        if (uri == kRestartUri) {
            const quint32 number = instrumentNumber(productId);
            if (!DBUtil::insertOrUpdateOne(
                    QStringLiteral("UPDATE device_config_log SET status = '3', end_time = ? "
                                   "WHERE product_id = ? AND col_name = 'restart' AND status IN ('1', '2') "
                                   "AND (end_time IS NULL OR end_time = '')"),
                    {now, productId}))
                throw VarnelError(QStringLiteral("cannot close the restart entries of %1").arg(productId));
            QByteArray notice = QByteArray::fromHex("40011111B23030FF");
            appendBig(notice, number, 4);
            CloudGateway::current()->forward(notice, nullptr, nullptr);
        }
        const QByteArray uriBytes = uri.toUtf8();
        if (uriBytes.size() != 2 && uriBytes.size() != 3) {
            VARNEL_ERRLOG(ErrorLog::instance(), QStringLiteral("getDownConfig(%1) coninfo:%2")
                                                    .arg(productId, entryText(uri, val, colName, format)));
            return std::nullopt;
        }
        QByteArray out = uriBytes;
        out.append(QByteArray(4 - uriBytes.size(), '\0'));
        out.append(valueBytes(uri, val, format));

        return out;
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("getDownConfig(%1): %2").arg(productId, QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

bool DBSqlHandle::inserConfigLog(const RecordList& entries)
{
    try {
        const qlonglong now = storage::clock()->nowSeconds();
        bool stored = false;
        for (const Record& entry : entries) {
            stored = false;
            const QStringList keys{QStringLiteral("product_id"), QStringLiteral("uri"), QStringLiteral("col_name"),
                                   QStringLiteral("val")};
            QVariantList values;
            for (const QString& key : keys) {
                if (!hasValue(entry, key))
                    break;
                values << storage::textForm(entry.value(key));
            }
            if (values.size() != keys.size()) {
                VARNEL_DBLOG(QStringLiteral("inserConfigLog: entry without product_id, uri, col_name or val"));
                continue;
            }
            cancelConfigLog(values.at(0).toString(), values.at(2).toString());
            values << now;
            stored = DBUtil::insertOrUpdateOne(
                QStringLiteral("INSERT INTO device_config_log "
                               "(cloud_id, product_id, uri, col_name, val, status, create_time, creator_id) "
                               "VALUES (0, ?, ?, ?, ?, '1', ?, 0)"),
                values);
        }
        return stored;
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("inserConfigLog: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

bool DBSqlHandle::cancelConfigLog(const QString& productId, const QString& colName)
{
    try {
        return DBUtil::insertOrUpdateOne(
            QStringLiteral("UPDATE device_config_log SET status = '7', end_time = ? "
                           "WHERE product_id = ? AND col_name = ? AND status = '1' AND (end_time IS NULL OR end_time = '')"),
            {storage::clock()->nowSeconds(), productId, colName});
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("cancelConfigLog: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

} // namespace varnel
