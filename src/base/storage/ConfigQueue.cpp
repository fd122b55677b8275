// The downlink configuration queue: choosing and encoding the value that goes
// out with an instrument's acknowledgement, queueing and cancelling values.
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/CoapMessage.h"
#include "common/LogText.h"
#include "common/NumberText.h"
#include "common/ProductId.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "settings/Constants.h"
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
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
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

// How the instrument's report writes a float it holds: rounded to `places`
// (-1: the widened single-precision value as it is), optionally with exactly
// two decimals. The pending text must be this text, or the report that
// confirms the value never matches it.
struct FloatText {
    int places;
    bool twoDecimals;
};

FloatText floatTextOf(const QString& uri)
{
    if (uri == QLatin1String("d2"))
        return {-1, false};
    if (uri == QLatin1String("c1"))
        return {1, false};
    if (uri == QLatin1String("d3"))
        return {conf::FIX_NUMBER, false};
    if (uri == QLatin1String("p4"))
        return {conf::CONFIG_NUMBER, true};
    return {conf::CONFIG_NUMBER, false};
}

QString reportedFloat(float f, const FloatText& form)
{
    const double wide = static_cast<double>(f);
    if (form.places < 0)
        return numberText(wide);
    const double rounded = roundTo(wide, form.places);
    return form.twoDecimals ? fixedText(rounded, 2) : numberText(rounded);
}

// A pending value as it goes down the line, and the text in which the
// instrument's report of it comes back.
struct Encoded {
    QByteArray bytes;
    QStringList texts;

    void whole(qlonglong v, int width)
    {
        appendBig(bytes, static_cast<quint64>(v), width);
        texts << QString::number(v);
    }
    void wholes(const QString& val, int count, qlonglong min, qlonglong max, int width)
    {
        for (const QString& item : splitItems(val, count))
            whole(parseWhole(item, min, max), width);
    }
    void floats(const QString& uri, const QString& val, int count)
    {
        const FloatText form = floatTextOf(uri);
        for (const QString& item : splitItems(val, count)) {
            const float f = parseFloat(item);
            appendFloat(bytes, f);
            texts << reportedFloat(f, form);
        }
    }
};

// Fixed text field of the instrument's "k1" report.
constexpr int kTextFieldBytes = 27;

// Value bytes of a pending value: by the catalogue's letter, else by URI.
Encoded encodeValue(const QString& uri, const QString& val, const QString& format)
{
    if (val.isEmpty())
        throw VarnelError(QStringLiteral("empty value for %1").arg(uri));
    Encoded out;
    if (format == QLatin1String("B"))
        out.whole(parseWhole(val, 0, 0xFF), 1);
    else if (format == QLatin1String("H"))
        out.whole(parseWhole(val, 0, 0xFFFF), 2);
    else if (format == QLatin1String("I"))
        out.whole(parseWhole(val, 0, 0xFFFFFFFFLL), 4);
    else if (format == QLatin1String("f"))
        out.floats(uri, val, 1);
    else if (uri == QLatin1String("c1"))
        out.floats(uri, val, 3);
    else if (uri == QLatin1String("d3"))
        out.floats(uri, val, 5);
    else if (uri == QLatin1String("i0") || uri == QLatin1String("i1") || uri == QLatin1String("k1")) {
        out.bytes = val.toUtf8();
        // The instrument keeps "k1" in a fixed field; a longer text would come
        // back cut and never confirm the entry.
        if (uri == QLatin1String("k1") && out.bytes.size() > kTextFieldBytes)
            throw VarnelError(
                QStringLiteral("'%1' is longer than the %2 bytes of %3").arg(val).arg(kTextFieldBytes).arg(uri));
        out.texts << val;
    } else if (uri == QLatin1String("l6"))
        out.wholes(val, 2, 0, 0xFF, 1);
    else if (uri == QLatin1String("p2") || uri == QLatin1String("p10"))
        out.wholes(val, 3, 0, 0xFFFF, 2);
    else if (uri == QLatin1String("p4") || uri == QLatin1String("p13"))
        out.floats(uri, val, 2);
    else if (uri == QLatin1String("t2"))
        out.wholes(val, 4, 0, 0xFFFF, 2);
    else if (uri == QLatin1String("t4"))
        out.wholes(val, 2, -32768, 32767, 2);
    else
        out.texts << val;
    return out;
}

QString formatOf(const QString& uri)
{
    const RecordList format = DBUtil::executeQuery(
        QStringLiteral("SELECT value_format FROM sysinfo_coap WHERE uri = ? LIMIT 1"), {uri});
    return format.isEmpty() ? QString() : format.first().value(QStringLiteral("value_format")).toString();
}

// For the log: the entry may come from the cloud, so its texts are escaped.
QString entryText(const QString& uri, const QString& val, const QString& colName, const QString& format)
{
    return QStringLiteral("{'uri': '%1', 'val': '%2', 'col_name': '%3', 'value_format': '%4'}")
        .arg(escapeControls(uri), escapeControls(val), escapeControls(colName), escapeControls(format));
}

// An entry that cannot be encoded stays pending and is passed over at every
// report; it is logged at the first of them only.
bool firstRefusal(const QVariant& id)
{
    static QMutex mutex;
    static QSet<QString> logged;
    const QString key = DBUtil::dbPath() + QLatin1Char('#') + id.toString();
    QMutexLocker lock(&mutex);
    if (logged.contains(key))
        return false;
    logged.insert(key);
    return true;
}

} // namespace

std::optional<DownConfig> DBSqlHandle::getDownConfig(const QString& productId)
{
    try {
        const qlonglong now = storage::clock()->nowSeconds();
        const RecordList pending = DBUtil::executeQuery(
            QStringLiteral(
                "SELECT d.id AS id, d.uri AS uri, d.val AS val, d.col_name AS col_name, "
                "(SELECT s.value_format FROM sysinfo_coap s WHERE s.uri = d.uri LIMIT 1) AS value_format "
                "FROM device_config_log d "
                "WHERE d.product_id = ? AND d.status = '1' AND (d.end_time IS NULL OR d.end_time = '') ORDER BY d.id"),
            {productId});
        if (pending.isEmpty())
            return std::nullopt;

        // A pending restart goes before everything else; then the oldest entry.
        RecordList candidates = pending;
        std::stable_partition(candidates.begin(), candidates.end(), [](const Record& entry) {
            return entry.value(QStringLiteral("col_name")).toString() == QLatin1String("restart");
        });

        for (const Record& chosen : candidates) {
            const QString uri = chosen.value(QStringLiteral("uri")).toString();
            const QString val = chosen.value(QStringLiteral("val")).toString().trimmed();
            const QString colName = chosen.value(QStringLiteral("col_name")).toString();
            const QString format = chosen.value(QStringLiteral("value_format")).toString();
            const QVariant id = chosen.value(QStringLiteral("id"));

            const QByteArray uriBytes = uri.toUtf8();
            if (uriBytes.size() != 2 && uriBytes.size() != 3) {
                if (firstRefusal(id))
                    VARNEL_ERRLOG(ErrorLog::instance(),
                                  QStringLiteral("getDownConfig(%1) coninfo:%2")
                                      .arg(escapeControls(productId), entryText(uri, val, colName, format)));
                continue;
            }
            QByteArray out = uriBytes;
            out.append(QByteArray(4 - uriBytes.size(), '\0'));
            try {
                out.append(encodeValue(uri, val, format).bytes);
            } catch (const VarnelError& e) {
                // Nothing could ever deliver this value: the entries behind it go out instead.
                if (firstRefusal(id))
                    VARNEL_DBLOG(QStringLiteral("getDownConfig(%1): entry %2 passed over: %3")
                                     .arg(escapeControls(productId), entryText(uri, val, colName, format),
                                          escapeControls(QString::fromUtf8(e.what()))));
                continue;
            }

            DownConfig config{out, {}};
            // Handed over for delivery: a restart is done now and announced to the cloud.
            if (uri == kRestartUri) {
                const quint32 number = instrumentNumber(productId);
                if (!DBUtil::insertOrUpdateOne(
                        QStringLiteral("UPDATE device_config_log SET status = '3', end_time = ? "
                                       "WHERE product_id = ? AND col_name = 'restart' AND status IN ('1', '2') "
                                       "AND (end_time IS NULL OR end_time = '')"),
                        {now, productId}))
                    throw VarnelError(QStringLiteral("cannot close the restart entries of %1").arg(productId));
                config.cloudNotice = coap::request(coap::Code::Get, 0x1111, QByteArrayLiteral("00"),
                                                   coap::uint32BE(number));
            }
            return config;
        }
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("getDownConfig(%1): %2")
                         .arg(escapeControls(productId), escapeControls(QString::fromUtf8(e.what()))));
    }
    return std::nullopt;
}

std::optional<QString> DBSqlHandle::configValueProblem(const QString& uri, const QString& val)
{
    try {
        const int uriLength = uri.toUtf8().size();
        if (uriLength != 2 && uriLength != 3)
            return QStringLiteral("'%1' is not a parameter URI").arg(uri);
        if (encodeValue(uri, val.trimmed(), formatOf(uri)).bytes.isEmpty())
            return QStringLiteral("no encoding is known for parameter %1").arg(uri);
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QString DBSqlHandle::queuedText(const QString& uri, const QString& val)
{
    const QString trimmed = val.trimmed();
    if (uri == kRestartUri)
        return trimmed;
    try {
        return encodeValue(uri, trimmed, formatOf(uri)).texts.join(QLatin1Char(','));
    } catch (const std::exception&) {
        return trimmed;
    }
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
            // Stored as the instrument's report will write it, so that report closes it.
            values[3] = queuedText(values.at(1).toString(), values.at(3).toString());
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
            QStringLiteral(
                "UPDATE device_config_log SET status = '7', end_time = ? "
                "WHERE product_id = ? AND col_name = ? AND status = '1' AND (end_time IS NULL OR end_time = '')"),
            {storage::clock()->nowSeconds(), productId, colName});
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("cancelConfigLog: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

} // namespace varnel
