#pragma once
// The alarm settings page: four instruments a page, each with its current and
// pending level, pressure and temperature thresholds; "确定" queues the pairs
// typed, "重置" shows again what the database holds.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/Record.h"

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace varnel {

class AlarmSetItem;
class ErrorLog;
class PageContext;
class Page_Obj;

class AlarmSet : public QObject {
    Q_OBJECT
public:
    // The page installs itself in `container`.
    AlarmSet(const PageContext& context, QWidget* container);

    // Builds the page into its container.
    void initUI();
    // Entering the page: the pager is rebuilt with the page count of now, so
    // instruments that first reported after start-up can be reached; the page
    // shown stays when it still exists, else the last page is shown.
    void enter_page();
    // Reloads the rows of current_page.
    void alarm_set_data();
    void alarm_set_submit();
    void alarm_reset_button();
    void page_controller(const QStringList& args);

    int current_page() const { return m_currentPage; }
    const QList<AlarmSetItem*>& devicelist() const { return m_devicelist; }
    Page_Obj* pager() const { return m_pager; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* resetButton() const { return m_reset; }

private:
    void buildPager(int total);
    // The query of current_page: its rows and the page count.
    std::optional<Record> readPage() const;
    // The page count of a query's result; throws when the query failed.
    static int pageCount(const std::optional<Record>& page);
    // The rows of a query's result, with the thresholds still pending; a
    // failure is logged and leaves no rows.
    void showRows(const std::optional<Record>& page);

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    int m_currentPage = 1;
    QList<AlarmSetItem*> m_devicelist;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    Page_Obj* m_pager = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace varnel
