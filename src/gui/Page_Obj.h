#pragma once
// One row of paging controls under a paged table or list. It knows nothing
// of the data: it shows the current page and the total, and turns every click
// into control_signal(action, page text). The owning view answers the signal
// through navigate(), which applies the shared navigation rules and calls
// the view's own reload; only the reload differs from view to view.
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class ErrorLog;

class Page_Obj : public QWidget {
    Q_OBJECT
public:
    explicit Page_Obj(QWidget* parent = nullptr);

    // Appends the control row for `total` pages; the page starts at 1.
    void setPageController(int total, bool exportOption = false);
    // The total as shown ("共12页" gives 12).
    int showTotalPage() const;

    QLabel* curPage() const { return m_curPage; }
    QLabel* totalPage() const { return m_totalPage; }
    QLineEdit* skipPage() const { return m_skipPage; }
    // The control of that text ("首页", "<上一页", "下一页>", "尾页", "确定", "导出数据").
    QPushButton* control(const QString& text) const;

    // The navigation rules for one control_signal of `pager`: a notice box
    // (static/image/notice.png under baseDir), a page text that is not a
    // whole number logged to `log` (and "请输入页码" shown for the jump
    // entry), or the page set in curPage and `reload(page)` called. A reload that throws puts the page back and
    // passes the exception on.
    static void navigate(Page_Obj* pager, const QStringList& signal, ErrorLog* log, const QString& baseDir,
                         const std::function<void(int page)>& reload);

signals:
    void control_signal(const QStringList& args);

private:
    QPushButton* addControl(const QString& text, const QString& action);

    QLabel* m_curPage = nullptr;
    QLabel* m_totalPage = nullptr;
    QLineEdit* m_skipPage = nullptr;
    QList<QPushButton*> m_controls;
};

} // namespace varnel
