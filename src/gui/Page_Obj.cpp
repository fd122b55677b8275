#include "gui/Page_Obj.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "display/PageNavigation.h"
#include "gui/MessageBoxes.h"
#include "log/ErrorLog.h"

namespace varnel {

Page_Obj::Page_Obj(QWidget* parent) : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(
        QStringLiteral("QPushButton{color:#1daac8;max-width:18ex;max-height:6ex;font-size:14px;}"
                       "QLineEdit{max-width:30px;}"));
}

QPushButton* Page_Obj::addControl(const QString& text, const QString& action)
{
    auto* button = new QPushButton(text, this);
    connect(button, &QPushButton::clicked, this, [this, action] {
        const QString page = action == QLatin1String("confirm")  ? m_skipPage->text()
                             : action == QLatin1String("export") ? QString()
                                                                 : m_curPage->text();
        emit control_signal({action, page});
    });
    m_controls.append(button);
    return button;
}

void Page_Obj::setPageController(int total, bool exportOption)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(addControl(QStringLiteral("首页"), QStringLiteral("home")));
    row->addWidget(addControl(QStringLiteral("<上一页"), QStringLiteral("pre")));
    m_curPage = new QLabel(QStringLiteral("1"), this);
    // The page shown stands out from the labels around it.
    m_curPage->setStyleSheet(QStringLiteral("color:#1bb8ce;font-weight:bold;font-size:16px;"));
    row->addWidget(m_curPage);
    row->addWidget(addControl(QStringLiteral("下一页>"), QStringLiteral("next")));
    row->addWidget(addControl(QStringLiteral("尾页"), QStringLiteral("final")));
    m_totalPage = new QLabel(QStringLiteral("共%1页").arg(total), this);
    m_totalPage->setStyleSheet(QStringLiteral("color:#1bb8ce;"));
    row->addWidget(m_totalPage);
    auto* jump = new QLabel(QStringLiteral("跳到"), this);
    jump->setStyleSheet(QStringLiteral("color:#1bb8ce;"));
    row->addWidget(jump);
    m_skipPage = new QLineEdit(this);
    m_skipPage->setStyleSheet(
        QStringLiteral("background:white;color:black;border-radius:3px;border:1px solid #1bb8ce;"));
    row->addWidget(m_skipPage);
    auto* page = new QLabel(QStringLiteral("页"), this);
    page->setStyleSheet(QStringLiteral("color:#1bb8ce;"));
    row->addWidget(page);
    row->addWidget(addControl(QStringLiteral("确定"), QStringLiteral("confirm")));
    row->addStretch(1);
    if (exportOption) {
        QPushButton* exportButton = addControl(QStringLiteral("导出数据"), QStringLiteral("export"));
        exportButton->setStyleSheet(
            QStringLiteral("width:100px;font-size:14px;border-radius: 3px;background: "
                           "#1daac8;border:0px;color:#1bb8ce;cursor:pointer;"));
        row->addWidget(exportButton);
    }
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

int Page_Obj::showTotalPage() const
{
    if (!m_totalPage)
        return 0;
    static const QRegularExpression digits(QStringLiteral("共(\\d+)页"));
    return digits.match(m_totalPage->text()).captured(1).toInt();
}

QPushButton* Page_Obj::control(const QString& text) const
{
    for (QPushButton* button : m_controls)
        if (button->text() == text)
            return button;
    return nullptr;
}

void Page_Obj::navigate(Page_Obj* pager, const QStringList& signal, ErrorLog* log, const QString& baseDir,
                        const std::function<void(int page)>& reload)
{
    if (!pager || signal.size() != 2)
        return;
    const paging::Move move = paging::navigate(signal.at(0), signal.at(1), pager->showTotalPage());
    switch (move.kind) {
    case paging::Move::Reload: {
        // A reload that fails leaves the page it was on, so the pager never
        // names a page the view is not showing.
        const QString before = pager->curPage()->text();
        pager->curPage()->setText(QString::number(move.page));
        try {
            if (reload)
                reload(move.page);
        } catch (...) {
            pager->curPage()->setText(before);
            throw;
        }
        break;
    }
    case paging::Move::Notice:
        boxes::notice(pager->window(), baseDir, move.notice);
        break;
    case paging::Move::Refused:
        VARNEL_ERRLOG(log, move.error);
        if (!move.notice.isEmpty())
            boxes::notice(pager->window(), baseDir, move.notice);
        break;
    case paging::Move::Ignored:
        break;
    }
}

} // namespace varnel
