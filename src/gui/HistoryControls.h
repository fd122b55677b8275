#pragma once
// Controls the two history views share: their date-time pickers, action
// buttons, table header and cells, so both look and read alike. The tank
// list and the configuration page take the table set-up too.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "common/Record.h"

class QDateEdit;
class QDateTimeEdit;
class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace varnel {

class PageContext;

namespace history_controls {

// The search bar's range: the start picker (a calendar month before `now`),
// "--" and the end picker (`now`), added to `box` with stretch 1 each.
void addRangePickers(QHBoxLayout* box, const QDateTime& now, QWidget* parent, QDateTimeEdit** start,
                     QDateTimeEdit** end);
// The picker's time as the queries take it.
QString pickerText(const QDateTimeEdit* picker);
// A picker of whole days ("yyyy-MM-dd", the inventory's range), looking like the others.
QDateEdit* dayPicker(const QDate& initial, QWidget* parent);
// "搜索", "取消", "导出数据", "查询", "导出", "曲线" and the trend's "导出图片":
// the views' action buttons.
QPushButton* actionButton(const QString& text, QWidget* parent);
// The current local time by the window's clock, to whole seconds.
QDateTime now(const PageContext& context);

// Header labels, stretched columns and header style of a read-only table
// (the history views, the tank list, the configuration page).
void setUpTable(QTableWidget* table, const QStringList& headers);
// A centred, read-only text cell.
QTableWidgetItem* cell(const QString& text);

// A row's readings as the tables and the trend's hover show them, by the
// window's display functions: level, liquid height, pressure, temperature,
// weight, then the report time (send_time).
QStringList readingTexts(const PageContext& context, const Record& row);

// Holds a table's repaints while it is refilled.
class PausedUpdates {
public:
    explicit PausedUpdates(QTableWidget* table);
    ~PausedUpdates();
    PausedUpdates(const PausedUpdates&) = delete;
    PausedUpdates& operator=(const PausedUpdates&) = delete;

private:
    QTableWidget* m_table;
};

} // namespace history_controls
} // namespace varnel
