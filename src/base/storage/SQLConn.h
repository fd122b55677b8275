#pragma once
// Database primitives as used by the GUI thread, and the page queries built on
// them. Every query result is a record or a list of records keyed by the
// column names given below; nested lists are QVariantList of QVariantMap.
// Failures are logged (three lines) and give no result (std::nullopt).
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "common/Record.h"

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
    // Rows on one page of the paged history queries (device_history_list, device_alarm_list).
    static constexpr int kPageSize = 15;

    // Primitives. executeQuery gives no result on failure (distinct from an empty list).
    static std::optional<RecordList> executeQuery(const QString& sql, const QVariantList& binds = {});
    static bool insertOrUpdateOne(const QString& sql, const QVariantList& binds = {});
    // program directory + "/bin/data.db"
    static QString dbPath();

    // Page queries.
    static std::optional<RecordList> monitor_device_list();
    static std::optional<RecordList> alarm_status(const QString& productId);
    // {device_data, start_time, end_time, device_list, device_page}
    static std::optional<Record> device_history_list(const PageSelector& page, const QString& productId,
                                                     const QString& startText, const QString& endText);
    static std::optional<RecordList> device_info_list();
    // {select_val, start_time, end_time, list, alarm_page}
    static std::optional<Record> device_alarm_list(const PageSelector& page, const QString& searchText,
                                                   const QString& startText, const QString& endText);
    // {list, alarm_page}
    static std::optional<Record> alarmSetForPage(const PageSelector& page);
    static std::optional<RecordList> alarmSetWaitFor();
    static std::optional<RecordList> basc_select_button();
    static std::optional<RecordList> basc_select(const QString& productId);
    static std::optional<RecordList> waitForConfig(const QString& productId);
    static bool deleteRealDataByPid(const QString& productId);
    static bool delHisDataById(const QString& id);
    static void update_alarm_status(const QString& productId, const QStringList& names);
};

} // namespace varnel
