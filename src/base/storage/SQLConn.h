#pragma once
// Database primitives as used by the GUI thread, and the page queries built on
// them. Every query result is a record or a list of records keyed by the
// column names given below; nested lists are QVariantList of QVariantMap.
// Failures are logged (three lines) and give no result (std::nullopt).
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "common/Record.h"
#include "storage/SqliteConnection.h"

namespace varnel {

// Page argument of the paged queries: a page number from 1, or "all".
struct PageSelector {
    bool all = false;
    int page = 1;
    static PageSelector allRows() { return PageSelector{true, 1}; }
    static PageSelector number(int p) { return PageSelector{false, p}; }
};

class SQLConn {
public:
    // Primitives. executeQuery gives no result on failure (distinct from an empty list).
    static std::optional<RecordList> executeQuery(const QString& sql, const QVariantList& binds = {});
    static bool insertOrUpdateOne(const QString& sql, const QVariantList& binds = {});
    // The rows of a query one at a time, none kept; `row` returns false to
    // stop early. False (logged) on failure, after the rows already handed over.
    using RowVisitor = std::function<bool(const Record&)>;
    static bool executeEach(const QString& sql, const QVariantList& binds, const RowVisitor& row);
    // program directory + "/bin/data.db"
    static QString dbPath();

    // Page queries.
    static std::optional<RecordList> monitor_device_list();
    // The same records of the given instruments only (those that have a row), in the same order.
    static std::optional<RecordList> monitor_device_list(const QStringList& productIds);
    static std::optional<RecordList> alarm_status(const QString& productId);
    // The records of several instruments at once (those that have a row), in table order.
    static std::optional<RecordList> alarm_status(const QStringList& productIds);
    // {device_data, start_time, end_time, device_list, device_page}
    static std::optional<Record> device_history_list(const PageSelector& page, const QString& productId,
                                                     const QString& startText, const QString& endText);
    static std::optional<RecordList> device_info_list();
    // The same records of the given instruments only (those that have a row), in the same order.
    static std::optional<RecordList> device_info_list(const QStringList& productIds);
    // {select_val, start_time, end_time, list, alarm_page}
    static std::optional<Record> device_alarm_list(const PageSelector& page, const QString& searchText,
                                                   const QString& startText, const QString& endText);
    // The rows device_alarm_list lists for the page "all", in its order, one
    // at a time without holding them all (exports of tens of thousands of
    // rows). False (logged) when device_alarm_list would give no result.
    static bool device_alarm_rows(const QString& searchText, const QString& startText, const QString& endText,
                                  const RowVisitor& row);
    // The same for device_history_list: `device` receives its device_data
    // record before the rows. False (logged) where it gives no result.
    static bool device_history_rows(const QString& productId, const QString& startText, const QString& endText,
                                    const std::function<void(const Record&)>& device, const RowVisitor& row);
    // The range device_history_list reads for the two texts (both given:
    // that range; either empty: the last 30 days), in Unix seconds; no
    // result (logged) for a text not of the form.
    struct Range {
        qint64 start = 0;
        qint64 end = 0;
    };
    static std::optional<Range> history_range(const QString& startText, const QString& endText);
    // The trend's reads: every report of the instrument with start <= time
    // <= end, oldest first (time, then id), values by position as in
    // TrendColumn, the time as Unix seconds. False (logged) on failure.
    enum TrendColumn {
        TrendTime,
        TrendPercent,
        TrendPercentStatus,
        TrendPressure,
        TrendPressureStatus,
        TrendTemperature,
        TrendTemperatureStatus,
        TrendQuality,
        TrendQualityStatus,
        TrendLiquidHeight,
        TrendColumns
    };
    static bool device_trend_rows(const QString& productId, qint64 start, qint64 end,
                                  const storage::ValuesVisitor& row);
    // How many rows device_alarm_rows and device_history_rows would hand
    // over, counted up to `limit` (an export chooses its format by it without
    // reading further). Nothing (logged) where those give no result.
    static std::optional<qlonglong> device_alarm_count(const QString& searchText, const QString& startText,
                                                       const QString& endText, qlonglong limit);
    static std::optional<qlonglong> device_history_count(const QString& productId, const QString& startText,
                                                         const QString& endText, qlonglong limit);
    // {list, alarm_page}
    static std::optional<Record> alarmSetForPage(const PageSelector& page);
    static std::optional<RecordList> alarmSetWaitFor();
    static std::optional<RecordList> basc_select_button();
    // product_id and device_name of every realtime_data row, in insertion order.
    static std::optional<RecordList> device_names();
    static std::optional<RecordList> basc_select(const QString& productId);
    static std::optional<RecordList> waitForConfig(const QString& productId);
    static bool deleteRealDataByPid(const QString& productId);
    static bool delHisDataById(const QString& id);
    // "忽略": the named quantities' acknowledgement values set to 2. False
    // (logged) when the row could not be written.
    static bool update_alarm_status(const QString& productId, const QStringList& names);
};

} // namespace varnel
