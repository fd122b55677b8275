#pragma once
// The device history window: one instrument's stored reports, newest first,
// 15 to a page, in a range the operator picks. Unlike the alarm history page
// it reads the pickers again at every page move and export. A modal,
// frameless dialog over the lower part of the screen, opened from a card.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace varnel {

class ErrorLog;
class PageContext;
class Page_Obj;
class TrendView;

class History : public QDialog {
    Q_OBJECT
public:
    // Builds the window and shows the first page of the last 30 days.
    // `parent`: the window it opens over, whose style sheet it takes.
    History(const PageContext& context, const QString& productId, QWidget* parent);

    // Opens the window for `productId` modally and returns once it is closed.
    static void open(const PageContext& context, const QString& productId, QWidget* parent);
    // How open() shows the window; the default runs it modally (exec). An
    // empty runner restores the default.
    using Runner = std::function<void(History&)>;
    static void setRunner(Runner runner);

    // "查询": page 1 of the pickers' range with a new pager.
    void search_sub_btn();
    // "取消": the pickers back to the last calendar month, then a search.
    void cancel_sub_btn();
    // "导出": every report of the pickers' range.
    void export_sub_btn();
    // "曲线" / "表格": switches the table area between the table and the trend
    // of the pickers' range; the pager is hidden while the trend is shown.
    void trend_sub_btn();
    void page_controller(const QStringList& args);
    void update_table(const QVariantList& rows);

    const QString& productId() const { return m_productId; }
    QLabel* idLabel() const { return m_idLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QPushButton* closeButton() const { return m_closeButton; }
    QDateTimeEdit* start_date() const { return m_startDate; }
    QDateTimeEdit* end_date() const { return m_endDate; }
    QPushButton* searchButton() const { return m_searchButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* trendButton() const { return m_trendButton; }
    // Made when the trend is first shown; null before.
    TrendView* trendView() const { return m_trendView; }
    bool trendShown() const;
    QTableWidget* table() const { return m_table; }
    Page_Obj* pager() const { return m_pager; }
    // The pickers' texts as last read (empty until the first read).
    const QString& start_time() const { return m_startTime; }
    const QString& end_time() const { return m_endTime; }

private:
    QWidget* buildTitleBar();
    QWidget* buildSearchBar();
    // The table area: rows 2 to 10, columns 1 to 10 of the grid.
    void buildTableArea();
    void readPickers();
    // Page `page` of the range into the table; returns the total page count.
    // Empty times: the query's own default (the last 30 days). Throws when
    // the query fails.
    int load(int page, const QString& start, const QString& end);
    void replacePager(int total);
    void firstLoad();
    void showTrend(bool shown);

    const PageContext& m_context;
    ErrorLog* m_log;
    QString m_productId;
    QGridLayout* m_grid = nullptr;
    QLabel* m_idLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    QDateTimeEdit* m_startDate = nullptr;
    QDateTimeEdit* m_endDate = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_trendButton = nullptr;
    TrendView* m_trendView = nullptr;
    QTableWidget* m_table = nullptr;
    Page_Obj* m_pager = nullptr;
    QString m_startTime;
    QString m_endTime;
};

} // namespace varnel
