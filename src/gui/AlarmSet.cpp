#include "gui/AlarmSet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "common/VarnelError.h"
#include "gui/AlarmSetItem.h"
#include "gui/PageContext.h"
#include "gui/MessageBoxes.h"
#include "gui/Page_Obj.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const QString kTitle = QStringLiteral("报警设置");
const QString kButtonStyle = QStringLiteral(
    "width:100px;font-size:14px;border-radius: 3px;background: #1daac8;border:0px;color:white;");

} // namespace

AlarmSet::AlarmSet(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log())
{
}

std::optional<Record> AlarmSet::readPage() const
{
    return SQLConn::alarmSetForPage(PageSelector::number(m_currentPage));
}

int AlarmSet::pageCount(const std::optional<Record>& page)
{
    if (!page)
        throw VarnelError(QStringLiteral("alarm settings: the instruments cannot be counted"));
    return page->value(QStringLiteral("alarm_page")).toInt();
}

void AlarmSet::initUI()
{
    try {
        QWidget* container = m_container;
        m_pageLayout = new QVBoxLayout(container);

        m_rows = new QWidget(container);
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_pageLayout->addWidget(m_rows);

        const int width = m_context.desktop_width();
        auto* bar = new QWidget(container);
        bar->setFixedSize(width - 50, 50);
        auto* barLayout = new QHBoxLayout(bar);
        barLayout->addSpacing(width - width / 4);
        m_submit = new QPushButton(QStringLiteral("确定"), bar);
        m_reset = new QPushButton(QStringLiteral("重置"), bar);
        for (QPushButton* button : {m_submit, m_reset}) {
            button->setFixedSize(100, 30);
            button->setStyleSheet(kButtonStyle);
            barLayout->addWidget(button, 1);
        }
        connect(m_submit, &QPushButton::clicked, this, &AlarmSet::alarm_set_submit);
        connect(m_reset, &QPushButton::clicked, this, &AlarmSet::alarm_reset_button);
        m_pageLayout->addWidget(bar);

        const std::optional<Record> page = readPage();
        showRows(page);
        buildPager(pageCount(page));
        // The rows, buttons and pager stay together at the top of the page.
        m_pageLayout->addStretch(1);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmSet::buildPager(int total)
{
    if (m_pager) {
        m_pageLayout->removeWidget(m_pager);
        m_pager->hide(); // gone from the screen now, deleted by the event loop
        m_pager->deleteLater();
    }
    m_pager = new Page_Obj(m_container);
    m_pager->setPageController(total);
    m_pager->curPage()->setText(QString::number(m_currentPage));
    connect(m_pager, &Page_Obj::control_signal, this, &AlarmSet::page_controller);
    // Below the button bar, where the pager it replaces was.
    m_pageLayout->insertWidget(2, m_pager);
}

void AlarmSet::enter_page()
{
    try {
        if (!m_pageLayout)
            return;
        // The rows and the page count come from one query; only a page that
        // no longer exists is read again.
        const std::optional<Record> page = readPage();
        const int total = pageCount(page);
        const bool gone = m_currentPage > total;
        if (gone)
            m_currentPage = qMax(1, total);
        buildPager(total);
        if (gone)
            alarm_set_data();
        else
            showRows(page);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmSet::alarm_set_data()
{
    if (m_rowsLayout)
        showRows(readPage());
}

void AlarmSet::showRows(const std::optional<Record>& page)
{
    try {
        if (!m_rowsLayout)
            return;
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        m_devicelist.clear();

        const std::optional<RecordList> waiting = SQLConn::alarmSetWaitFor();
        if (!waiting)
            throw VarnelError(QStringLiteral("alarm settings: pending thresholds cannot be read"));
        QHash<QString, QString> pending[3];
        for (const Record& entry : *waiting) {
            const QString uri = entry.value(QStringLiteral("uri")).toString();
            const int q = uri == QLatin1String("l6") ? 0 : uri == QLatin1String("p4") ? 1 : 2;
            pending[q].insert(entry.value(QStringLiteral("product_id")).toString(),
                              entry.value(QStringLiteral("val")).toString());
        }

        if (!page)
            throw VarnelError(QStringLiteral("alarm settings: page %1 cannot be read").arg(m_currentPage));
        static const char* waitKeys[3] = {"liquid_wait_alarm", "pressure_wait_alarm", "temperature_wait_alarm"};
        for (const QVariant& row : page->value(QStringLiteral("list")).toList()) {
            Record record = row.toMap();
            const QString pid = record.value(QStringLiteral("product_id")).toString();
            for (int q = 0; q < 3; ++q) {
                if (pending[q].contains(pid))
                    record.insert(QLatin1String(waitKeys[q]), pending[q].value(pid));
            }
            auto* item = new AlarmSetItem(record, m_log, m_rows);
            item->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            m_rowsLayout->addWidget(item);
            m_devicelist.append(item);
            auto* line = new QFrame(m_rows);
            line->setFrameShape(QFrame::HLine);
            m_rowsLayout->addWidget(line);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmSet::alarm_set_submit()
{
    try {
        RecordList entries;
        for (AlarmSetItem* item : m_devicelist)
            entries += item->getReturnVal();
        QWidget* parent = m_container;
        if (entries.isEmpty()) {
            boxes::inform(parent, kTitle, QStringLiteral("数据无效,必须高低都填写,且低报警值小于高报警值"));
            return;
        }
        // A pair the instrument could never take (a level above 255, say)
        // would stay pending for ever: nothing of the page is queued then.
        for (const Record& entry : entries) {
            const QString uri = entry.value(QStringLiteral("uri")).toString();
            const QString val = entry.value(QStringLiteral("val")).toString();
            if (const std::optional<QString> problem = DBSqlHandle::configValueProblem(uri, val)) {
                VARNEL_ERRLOG(m_log, QStringLiteral("alarm settings: %1 %2 refused: %3")
                                         .arg(entry.value(QStringLiteral("product_id")).toString(), uri, *problem));
                boxes::inform(parent, kTitle, QStringLiteral("下发配置值无效请确认"));
                return;
            }
        }
        const bool stored = DBSqlHandle::inserConfigLog(entries);
        boxes::inform(parent, kTitle, stored ? QStringLiteral("下发报警设置成功") : QStringLiteral("下发报警设置失败"));
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmSet::alarm_reset_button()
{
    alarm_set_data();
}

void AlarmSet::page_controller(const QStringList& args)
{
    try {
        Page_Obj::navigate(m_pager, args, m_log, m_context.base_dir(), [this](int page) {
            m_currentPage = page;
            alarm_set_data();
        });
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
