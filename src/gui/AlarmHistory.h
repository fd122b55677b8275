#pragma once
// The alarm history page: the alarm records of every instrument, newest
// first, 15 to a page, within a time range and narrowed by a search text.
// Paging, deletion and export use the values of the last search, not what
// the entry and the pickers show at that moment.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace varnel {

class ErrorLog;
class PageContext;
class Page_Obj;

class AlarmHistory : public QObject {
    Q_OBJECT
public:
    // The page installs itself in `container`.
    AlarmHistory(const PageContext& context, QWidget* container);

    // Builds the page in its container and shows page 1.
    void initUI();
    // "搜索": stores the entry and the pickers, shows page 1 with a new pager.
    void search_sub_btn();
    // "取消": the last calendar month and an empty search, then a search.
    void cancel_sub_btn();
    void page_controller(const QStringList& args);
    void update_table(const QVariantList& rows);
    // "导出数据": every record of the stored search.
    void export_data_btn();
    void export_data(const QString& search, const QString& start, const QString& end);
    // A row's "删除", for the record id its button carries.
    void delHisData(const QString& id);

    QLineEdit* search_input() const { return m_searchInput; }
    QDateTimeEdit* start_date() const { return m_startDate; }
    QDateTimeEdit* end_date() const { return m_endDate; }
    QTableWidget* table() const { return m_table; }
    Page_Obj* pager() const { return m_pager; }
    QPushButton* searchButton() const { return m_searchButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* exportButton() const { return m_exportButton; }

    // The stored search values.
    const QString& search_data() const { return m_searchData; }
    const QString& start_time() const { return m_startTime; }
    const QString& end_time() const { return m_endTime; }

private:
    // Pickers to the last calendar month up to now, search entry cleared.
    void resetFilter();
    void storeSearch();
    // Page `page` of the stored search into the table; returns the total
    // page count. Throws when the query fails (the table keeps its rows).
    int load(int page);
    void showFirstPage();
    void replacePager(int total);

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    QLineEdit* m_searchInput = nullptr;
    QDateTimeEdit* m_startDate = nullptr;
    QDateTimeEdit* m_endDate = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QTableWidget* m_table = nullptr;
    QVBoxLayout* m_pagerBox = nullptr;
    Page_Obj* m_pager = nullptr;
    QString m_searchData;
    QString m_startTime;
    QString m_endTime;
};

} // namespace varnel
