// The queries behind the pages and dialogs.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"
#include "storage/StorageClock.h"

namespace varnel {

namespace {

constexpr int kPageSize = 15;
constexpr int kAlarmSetPageSize = 4;
constexpr qlonglong kDefaultRangeSeconds = 2592000; // 30 days

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Written as in the partial index his_data_alarm_time (h being his_data), so the index serves it.
const QString kAlarmRow = QStringLiteral(
    "(h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4) OR h.temperature_status NOT IN (0, 4))");

const QString kSendTime = QStringLiteral(
    "strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') AS send_time");

using Range = SQLConn::Range;

qlonglong parseLocalTime(const QString& text)
{
    const QDateTime t = QDateTime::fromString(text.trimmed(), kTimeFormat);
    if (!t.isValid())
        throw VarnelError(QStringLiteral("'%1' is not a time of the form %2").arg(text, kTimeFormat));
    return t.toSecsSinceEpoch();
}

// Both texts given: that range; either empty: the last 30 days.
Range timeRange(const QString& startText, const QString& endText)
{
    if (!startText.isEmpty() && !endText.isEmpty())
        return {parseLocalTime(startText), parseLocalTime(endText)};
    const qlonglong end = storage::clock()->nowSeconds();
    return {end - kDefaultRangeSeconds, end};
}

RecordList query(const QString& sql, const QVariantList& binds = {})
{
    std::optional<RecordList> rows = SQLConn::executeQuery(sql, binds);
    if (!rows)
        throw VarnelError(QStringLiteral("query failed: %1").arg(sql));
    return *rows;
}

qlonglong count(const QString& sql, const QVariantList& binds)
{
    const RecordList rows = query(sql, binds);
    if (rows.isEmpty())
        throw VarnelError(QStringLiteral("no count: %1").arg(sql));
    return rows.first().value(QStringLiteral("count")).toLongLong();
}

qlonglong pageCount(qlonglong rows, int pageSize)
{
    return (rows + pageSize - 1) / pageSize;
}

// " LIMIT ? OFFSET ?" with its values, or nothing for every row.
QString pageClause(const PageSelector& page, int pageSize, QVariantList* binds)
{
    if (page.all)
        return {};
    if (page.page < 1)
        throw VarnelError(QStringLiteral("page %1 does not exist").arg(page.page));
    *binds << pageSize << static_cast<qlonglong>(page.page - 1) * pageSize;
    return QStringLiteral(" LIMIT ? OFFSET ?");
}

QVariantList toList(const RecordList& rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const Record& r : rows)
        list.append(r);
    return list;
}

// The instrument's record of device_history_list; none when it has no realtime_data row.
RecordList historyDevice(const QString& productId)
{
    return query(QStringLiteral("SELECT device_name, product_id, signal FROM realtime_data WHERE product_id = ?"),
                 {productId});
}

// device_history_list's rows, newest first, values: product id, start, end (then the page clause's).
QString historyRows(const QString& limit)
{
    return QStringLiteral(
               "SELECT h.product_id AS product_id, h.percent AS percent, h.percent_status AS percent_status, "
               "h.quality AS quality, h.quality_status AS quality_status, h.pressure AS pressure, "
               "h.pressure_status AS pressure_status, h.temperature AS temperature, "
               "h.temperature_status AS temperature_status, %1, h.liquid_height AS liquid_height "
               "FROM his_data h WHERE h.product_id = ? AND h.time BETWEEN ? AND ? "
               "ORDER BY h.time DESC, h.id DESC%2")
        .arg(kSendTime, limit);
}

// The selection of device_alarm_list: alarm rows in the range matching the search.
struct AlarmSelection {
    QString where;
    QVariantList binds;
    bool narrowed = false; // to the instruments the search matches
};

AlarmSelection alarmSelection(const QString& searchText, const Range& range)
{
    AlarmSelection s{QStringLiteral("WHERE %1 AND h.time BETWEEN ? AND ?").arg(kAlarmRow), {range.start, range.end}};
    if (!searchText.isEmpty()) {
        // The instruments whose name or id match first, then only their alarm
        // rows of the range (index his_data_alarm_product_time), rather than
        // every alarm row of the range joined with its instrument. A row whose
        // instrument is gone has no name or id to match. The operator's text
        // is a value: "%" and "_" in it act as wildcards, nothing more.
        s.where += QStringLiteral(
            " AND h.product_id IN (SELECT product_id FROM realtime_data "
            "WHERE device_name LIKE '%' || ? || '%' OR product_id LIKE '%' || ? || '%')");
        s.binds << searchText << searchText;
        s.narrowed = true;
    }
    return s;
}

const QString kAlarmFrom = QStringLiteral("FROM his_data h LEFT JOIN realtime_data r ON r.product_id = h.product_id ");

QString alarmRows(const AlarmSelection& selection, const QString& limit)
{
    const QString columns =
        QStringLiteral(
            "SELECT h.id AS id, h.percent AS percent, h.percent_status AS percent_status, "
            "h.liquid_height AS liquid_height, h.quality AS quality, h.quality_status AS quality_status, "
            "h.pressure AS pressure, h.pressure_status AS pressure_status, "
            "h.temperature AS temperature, h.temperature_status AS temperature_status, "
            "h.product_id AS product_id, r.device_name AS device_name, %1 ")
            .arg(kSendTime);
    const QString order = QStringLiteral(" ORDER BY h.time DESC, h.id DESC");
    // Without a search the range's alarm rows are walked newest first and the
    // walk stops with the page. A search sorts its instruments' rows: the
    // page is chosen on the index alone, and only its rows are read.
    if (selection.narrowed)
        return columns + kAlarmFrom + QStringLiteral("WHERE h.id IN (SELECT h.id FROM his_data h ") + selection.where +
               order + limit + QLatin1Char(')') + order;
    return columns + kAlarmFrom + selection.where + order + limit;
}

// The live pages' and the alarm popup's columns; the lists of some
// instruments only read the same.
const QString kMonitorColumns = QStringLiteral(
    "SELECT product_id, update_time, dataup_interval, percent_status, liquid_height, media, signal, "
    "device_name, percent, temperature, temperature_status, vessel_type, pressure, pressure_status, "
    "quality, maxneedkg, product_version, percent_confirm, pressure_confirm, temperature_confirm");
const QString kInfoColumns = QStringLiteral(
    "SELECT product_id, device_name, media, pressure, pressure_status, temperature, temperature_status, "
    "percent, percent_status, quality, quality_status, liquid_height, dataup_interval, nominal_volume, "
    "update_time");
const QString kAlarmStatusColumns = QStringLiteral(
    "SELECT product_id, update_time, dataup_interval, percent_status, media, signal, device_name, percent, "
    "vessel_type, pressure, pressure_status, temperature, temperature_status, quality, vessol_no");
// The product ids come as one JSON array of texts: one value to bind however
// many there are, each looked up through the primary key.
const QString kOfInstruments = QStringLiteral(
    " FROM realtime_data WHERE product_id IN (SELECT value FROM json_each(?)) ORDER BY rowid");

QString idArray(const QStringList& productIds)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(productIds)).toJson(QJsonDocument::Compact));
}

// Hands a query's rows over one at a time; a failure is thrown like query()'s.
void eachRow(const QString& sql, const QVariantList& binds, const SQLConn::RowVisitor& row)
{
    if (!SQLConn::executeEach(sql, binds, row))
        throw VarnelError(QStringLiteral("query failed: %1").arg(sql));
}

// Runs one page query; any failure is logged with the operation's name and gives no result.
template <typename T, typename Body>
std::optional<T> guarded(const char* operation, Body&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        VARNEL_DBLOG(QStringLiteral("%1: %2").arg(QString::fromLatin1(operation), QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

} // namespace

std::optional<RecordList> SQLConn::monitor_device_list()
{
    return guarded<RecordList>("monitor_device_list", [&]() -> std::optional<RecordList> {
        return query(kMonitorColumns + QStringLiteral(" FROM realtime_data ORDER BY rowid"));
    });
}

std::optional<RecordList> SQLConn::monitor_device_list(const QStringList& productIds)
{
    return guarded<RecordList>("monitor_device_list", [&]() -> std::optional<RecordList> {
        return query(kMonitorColumns + kOfInstruments, {idArray(productIds)});
    });
}

std::optional<RecordList> SQLConn::alarm_status(const QString& productId)
{
    return guarded<RecordList>("alarm_status", [&]() -> std::optional<RecordList> {
        return query(kAlarmStatusColumns + QStringLiteral(" FROM realtime_data WHERE product_id = ?"), {productId});
    });
}

std::optional<RecordList> SQLConn::alarm_status(const QStringList& productIds)
{
    return guarded<RecordList>("alarm_status", [&]() -> std::optional<RecordList> {
        return query(kAlarmStatusColumns + kOfInstruments, {idArray(productIds)});
    });
}

std::optional<Record> SQLConn::device_history_list(const PageSelector& page, const QString& productId,
                                                   const QString& startText, const QString& endText)
{
    if (productId.isEmpty())
        return std::nullopt;
    return guarded<Record>("device_history_list", [&]() -> std::optional<Record> {
        const RecordList device = historyDevice(productId);
        if (device.isEmpty())
            return std::nullopt;
        const Range range = timeRange(startText, endText);
        const QVariantList where{productId, range.start, range.end};
        // "all" lists every row of the range, so only a page needs them counted.
        const qlonglong counted =
            page.all
                ? 0
                : count(QStringLiteral(
                            "SELECT count(*) AS count FROM his_data WHERE product_id = ? AND time BETWEEN ? AND ?"),
                        where);
        QVariantList binds = where;
        const QString limit = pageClause(page, kPageSize, &binds);
        const RecordList list = query(historyRows(limit), binds);
        const qlonglong rows = page.all ? list.size() : counted;
        Record result;
        result.insert(QStringLiteral("device_data"), device.first());
        result.insert(QStringLiteral("start_time"), range.start);
        result.insert(QStringLiteral("end_time"), range.end);
        result.insert(QStringLiteral("device_list"), toList(list));
        result.insert(QStringLiteral("device_page"), pageCount(rows, kPageSize));
        return result;
    });
}

std::optional<RecordList> SQLConn::device_info_list()
{
    return guarded<RecordList>("device_info_list", [&]() -> std::optional<RecordList> {
        return query(kInfoColumns + QStringLiteral(" FROM realtime_data ORDER BY rowid"));
    });
}

std::optional<RecordList> SQLConn::device_info_list(const QStringList& productIds)
{
    return guarded<RecordList>("device_info_list", [&]() -> std::optional<RecordList> {
        return query(kInfoColumns + kOfInstruments, {idArray(productIds)});
    });
}

std::optional<Record> SQLConn::device_alarm_list(const PageSelector& page, const QString& searchText,
                                                 const QString& startText, const QString& endText)
{
    return guarded<Record>("device_alarm_list", [&]() -> std::optional<Record> {
        const Range range = timeRange(startText, endText);
        AlarmSelection selection = alarmSelection(searchText, range);
        const qlonglong rows = count(QStringLiteral("SELECT count(*) AS count FROM his_data h ") + selection.where,
                                     selection.binds);
        const QString limit = pageClause(page, kPageSize, &selection.binds);
        const RecordList list = query(alarmRows(selection, limit), selection.binds);
        Record result;
        result.insert(QStringLiteral("select_val"), searchText);
        result.insert(QStringLiteral("start_time"), range.start);
        result.insert(QStringLiteral("end_time"), range.end);
        result.insert(QStringLiteral("list"), toList(list));
        result.insert(QStringLiteral("alarm_page"), pageCount(rows, kPageSize));
        return result;
    });
}

bool SQLConn::device_alarm_rows(const QString& searchText, const QString& startText, const QString& endText,
                                const RowVisitor& row)
{
    return guarded<bool>("device_alarm_rows",
                         [&]() -> std::optional<bool> {
                             const AlarmSelection selection = alarmSelection(searchText, timeRange(startText, endText));
                             eachRow(alarmRows(selection, QString()), selection.binds, row);
                             return true;
                         })
        .has_value();
}

bool SQLConn::device_history_rows(const QString& productId, const QString& startText, const QString& endText,
                                  const std::function<void(const Record&)>& device, const RowVisitor& row)
{
    if (productId.isEmpty())
        return false;
    return guarded<bool>("device_history_rows",
                         [&]() -> std::optional<bool> {
                             const RecordList found = historyDevice(productId);
                             if (found.isEmpty())
                                 return std::nullopt;
                             const Range range = timeRange(startText, endText);
                             device(found.first());
                             eachRow(historyRows(QString()), {productId, range.start, range.end}, row);
                             return true;
                         })
        .has_value();
}

std::optional<SQLConn::Range> SQLConn::history_range(const QString& startText, const QString& endText)
{
    return guarded<Range>("history_range", [&]() -> std::optional<Range> { return timeRange(startText, endText); });
}

bool SQLConn::device_trend_rows(const QString& productId, qint64 start, qint64 end, const storage::ValuesVisitor& row)
{
    // The times as numbers: no local-time text to form here and parse again.
    static const QString sql = QStringLiteral(
        "SELECT time, percent, percent_status, pressure, pressure_status, temperature, temperature_status, "
        "quality, quality_status, liquid_height FROM his_data WHERE product_id = ? AND time BETWEEN ? AND ? "
        "ORDER BY time, id");
    const storage::StatementOutcome r = storage::eachValuesOnce(dbPath(), sql, {productId, start, end}, row);
    if (!r.ok)
        VARNEL_DBLOG(QStringLiteral("device_trend_rows: %1").arg(r.error));
    return r.ok;
}

std::optional<qlonglong> SQLConn::device_alarm_count(const QString& searchText, const QString& startText,
                                                     const QString& endText, qlonglong limit)
{
    return guarded<qlonglong>("device_alarm_count", [&]() -> std::optional<qlonglong> {
        AlarmSelection selection = alarmSelection(searchText, timeRange(startText, endText));
        selection.binds << limit;
        // The selection names no instrument column: no join needed to count.
        return count(QStringLiteral("SELECT count(*) AS count FROM (SELECT 1 FROM his_data h ") + selection.where +
                         QStringLiteral(" LIMIT ?)"),
                     selection.binds);
    });
}

std::optional<qlonglong> SQLConn::device_history_count(const QString& productId, const QString& startText,
                                                       const QString& endText, qlonglong limit)
{
    if (productId.isEmpty())
        return std::nullopt;
    return guarded<qlonglong>("device_history_count", [&]() -> std::optional<qlonglong> {
        if (historyDevice(productId).isEmpty())
            return std::nullopt;
        const Range range = timeRange(startText, endText);
        return count(QStringLiteral("SELECT count(*) AS count FROM (SELECT 1 FROM his_data "
                                    "WHERE product_id = ? AND time BETWEEN ? AND ? LIMIT ?)"),
                     {productId, range.start, range.end, limit});
    });
}

std::optional<Record> SQLConn::alarmSetForPage(const PageSelector& page)
{
    return guarded<Record>("alarmSetForPage", [&]() -> std::optional<Record> {
        const qlonglong rows = count(QStringLiteral("SELECT count(*) AS count FROM realtime_data"), {});
        QVariantList binds;
        const QString limit = pageClause(page, kAlarmSetPageSize, &binds);
        const RecordList list = query(QStringLiteral("SELECT * FROM realtime_data ORDER BY product_id DESC") + limit,
                                      binds);
        Record result;
        result.insert(QStringLiteral("list"), toList(list));
        result.insert(QStringLiteral("alarm_page"), pageCount(rows, kAlarmSetPageSize));
        return result;
    });
}

std::optional<RecordList> SQLConn::alarmSetWaitFor()
{
    return guarded<RecordList>("alarmSetWaitFor", [&]() -> std::optional<RecordList> {
        return query(
            QStringLiteral("SELECT * FROM device_config_log WHERE uri IN ('l6', 'p4', 't4') "
                           "AND status = '1' AND (end_time IS NULL OR end_time = '') ORDER BY id"));
    });
}

std::optional<RecordList> SQLConn::basc_select_button()
{
    return guarded<RecordList>("basc_select_button", [&]() -> std::optional<RecordList> {
        return query(QStringLiteral("SELECT * FROM realtime_data ORDER BY rowid"));
    });
}

std::optional<RecordList> SQLConn::device_names()
{
    return guarded<RecordList>("device_names", [&]() -> std::optional<RecordList> {
        return query(QStringLiteral("SELECT product_id, device_name FROM realtime_data ORDER BY rowid"));
    });
}

std::optional<RecordList> SQLConn::basc_select(const QString& productId)
{
    return guarded<RecordList>("basc_select", [&]() -> std::optional<RecordList> {
        RecordList rows = query(QStringLiteral("SELECT * FROM realtime_data WHERE product_id = ?"), {productId});
        if (rows.isEmpty())
            return std::nullopt;
        return rows;
    });
}

std::optional<RecordList> SQLConn::waitForConfig(const QString& productId)
{
    return guarded<RecordList>("waitForConfig", [&]() -> std::optional<RecordList> {
        return query(QStringLiteral("SELECT * FROM device_config_log WHERE product_id = ? AND status = '1' "
                                    "AND (end_time IS NULL OR end_time = '') ORDER BY id"),
                     {productId});
    });
}

bool SQLConn::deleteRealDataByPid(const QString& productId)
{
    return insertOrUpdateOne(QStringLiteral("DELETE FROM realtime_data WHERE product_id = ?"), {productId});
}

bool SQLConn::delHisDataById(const QString& id)
{
    bool ok = false;
    const qlonglong rowId = id.trimmed().toLongLong(&ok);
    if (!ok) {
        VARNEL_DBLOG(QStringLiteral("delHisDataById: '%1' is not a row id").arg(id));
        return false;
    }
    return insertOrUpdateOne(QStringLiteral("DELETE FROM his_data WHERE id = ?"), {rowId});
}

bool SQLConn::update_alarm_status(const QString& productId, const QStringList& names)
{
    QStringList sets;
    for (const char* quantity : {"percent", "pressure", "temperature"}) {
        if (names.contains(QLatin1String(quantity)))
            sets << QStringLiteral("%1_confirm = 2").arg(QLatin1String(quantity));
    }
    if (sets.isEmpty())
        return true;
    return insertOrUpdateOne(
        QStringLiteral("UPDATE realtime_data SET %1 WHERE product_id = ?").arg(sets.join(QStringLiteral(", "))),
        {productId});
}

} // namespace varnel
