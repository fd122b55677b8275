#pragma once
// The inventory page ("库存报表"): per instrument, in the tank list's order,
// its consumption and refills over a range of days, its daily mean, days to
// empty and low-level date, and the days that looked abnormal; a click on a
// row lists that tank's days below. Rows with an abnormal day or fewer than
// 3 days to empty are red. "导出数据" writes the workbook of the range last
// queried.
#include <QDate>
#include <QObject>
#include <optional>

#include "inventory/InventoryQuery.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace varnel {

class ErrorLog;
class PageContext;

class InventoryPage : public QObject {
    Q_OBJECT
public:
    InventoryPage(const PageContext& context, QWidget* container);

    // Builds the page in its container; reads nothing yet.
    void initUI();
    // Entering: the last 7 days up to now, queried.
    void enter_page();
    // "查询": the pickers' days, both included.
    void query();
    // "导出数据": the workbook of the range last queried.
    void export_data();
    // A click on a summary row: that tank's days below.
    void showDays(int row);

    QDateEdit* start_date() const { return m_start; }
    QDateEdit* end_date() const { return m_end; }
    QPushButton* queryButton() const { return m_queryButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QTableWidget* table() const { return m_table; }
    QTableWidget* dayTable() const { return m_days; }
    QLabel* notice() const { return m_notice; }
    QLabel* dayTitle() const { return m_dayTitle; }

private:
    inventory::Period periodOf(const QDate& from, const QDate& to) const;
    void fill(const inventory::InventoryReport& report);

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
    QPushButton* m_queryButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLabel* m_notice = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_dayTitle = nullptr;
    QTableWidget* m_days = nullptr;
    std::optional<inventory::InventoryReport> m_report; // shown
    QDate m_from;                                       // the range last queried
    QDate m_to;
};

} // namespace varnel
