#include "gui/AlarmHistory.h"

#include <QBrush>
#include <QColor>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "gui/DesktopExport.h"
#include "gui/HistoryControls.h"
#include "gui/PageContext.h"
#include "gui/MessageBoxes.h"
#include "gui/Page_Obj.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace hc = history_controls;

namespace {

const QStringList kHeaders = {
    QStringLiteral("储罐名称"),    QStringLiteral("ID"),       QStringLiteral("液位 %"),
    QStringLiteral("液位高度 cm"), QStringLiteral("压力 MPa"), QStringLiteral("温度 ℃"),
    QStringLiteral("介质质量 kg"), QStringLiteral("时间"),     QStringLiteral("操作"),
};
constexpr int kTimeColumn = 7;
constexpr int kDeleteColumn = 8;

const QColor kAlarmText(255, 0, 0);

} // namespace

AlarmHistory::AlarmHistory(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log())
{
}

void AlarmHistory::initUI()
{
    try {
        QWidget* page = m_container;
        const int width = m_context.desktop_width() - 50;

        auto* search = new QWidget(page);
        search->setObjectName(QStringLiteral("body_search"));
        search->setFixedSize(width, 30);
        auto* bar = new QHBoxLayout(search);
        bar->setContentsMargins(0, 0, 0, 0);
        m_searchInput = new QLineEdit(search);
        m_searchInput->setPlaceholderText(QStringLiteral("支持设备名称、仪表ID号搜索"));
        m_searchInput->setStyleSheet(QStringLiteral("padding-left:5px;width:180px;height:30px;line-height:30px;"));
        bar->addWidget(m_searchInput, 1);
        bar->addStretch(2);
        hc::addRangePickers(bar, hc::now(m_context), search, &m_startDate, &m_endDate);
        m_searchButton = hc::actionButton(QStringLiteral("搜索"), search);
        bar->addWidget(m_searchButton);
        m_cancelButton = hc::actionButton(QStringLiteral("取消"), search);
        bar->addWidget(m_cancelButton);
        bar->addStretch(150);
        m_exportButton = hc::actionButton(QStringLiteral("导出数据"), search);
        bar->addWidget(m_exportButton);
        connect(m_searchButton, &QPushButton::clicked, this, &AlarmHistory::search_sub_btn);
        connect(m_cancelButton, &QPushButton::clicked, this, &AlarmHistory::cancel_sub_btn);
        connect(m_exportButton, &QPushButton::clicked, this, &AlarmHistory::export_data_btn);

        m_table = new QTableWidget(page);
        m_table->setObjectName(QStringLiteral("body_table_block"));
        m_table->setFixedSize(width, 489);
        hc::setUpTable(m_table, kHeaders);
        m_table->horizontalHeader()->setSectionResizeMode(kTimeColumn, QHeaderView::ResizeToContents);
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
        // A whole page of 15 rows fits the table's fixed height without a scroll bar.
        m_table->verticalHeader()->setDefaultSectionSize(30);

        auto* pagerBlock = new QWidget(page);
        pagerBlock->setStyleSheet(QStringLiteral("border:1px solid #f0f0f0;"));
        m_pagerBox = new QVBoxLayout(pagerBlock);
        m_pagerBox->setContentsMargins(0, 0, 0, 0);
        m_pagerBox->setAlignment(Qt::AlignTop);

        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(search);
        box->addWidget(m_table);
        box->addWidget(pagerBlock);
        box->addSpacing(60);

        storeSearch();
        showFirstPage();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmHistory::storeSearch()
{
    m_searchData = m_searchInput->text();
    m_startTime = hc::pickerText(m_startDate);
    m_endTime = hc::pickerText(m_endDate);
}

int AlarmHistory::load(int page)
{
    if (!m_table)
        throw VarnelError(QStringLiteral("alarm history page is not built"));
    // Page 0 is where "尾页" leads when nothing matched: nothing to show.
    if (page < 1) {
        update_table({});
        return 0;
    }
    const std::optional<Record> result = SQLConn::device_alarm_list(PageSelector::number(page), m_searchData,
                                                                    m_startTime, m_endTime);
    if (!result)
        throw VarnelError(QStringLiteral("alarm list query failed"));
    update_table(result->value(QStringLiteral("list")).toList());
    return result->value(QStringLiteral("alarm_page")).toInt();
}

void AlarmHistory::showFirstPage()
{
    replacePager(load(1));
}

void AlarmHistory::replacePager(int total)
{
    if (m_pager) {
        m_pagerBox->removeWidget(m_pager);
        m_pager->hide();
        // Deferred: its own control may be the one being handled.
        m_pager->deleteLater();
    }
    m_pager = new Page_Obj;
    m_pager->setPageController(total);
    connect(m_pager, &Page_Obj::control_signal, this, &AlarmHistory::page_controller);
    m_pagerBox->addWidget(m_pager);
}

void AlarmHistory::search_sub_btn()
{
    try {
        if (!m_table)
            throw VarnelError(QStringLiteral("alarm history page is not built"));
        storeSearch();
        showFirstPage();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmHistory::resetFilter()
{
    if (!m_table)
        return;
    const QDateTime now = hc::now(m_context);
    m_startDate->setDateTime(now.addMonths(-1));
    m_searchInput->clear();
    m_endDate->setDateTime(now);
}

void AlarmHistory::cancel_sub_btn()
{
    resetFilter();
    search_sub_btn();
}

void AlarmHistory::page_controller(const QStringList& args)
{
    try {
        Page_Obj::navigate(m_pager, args, m_log, m_context.base_dir(), [this](int page) { load(page); });
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmHistory::update_table(const QVariantList& rows)
{
    try {
        if (!m_table)
            throw VarnelError(QStringLiteral("alarm history page is not built"));
        const hc::PausedUpdates paused(m_table);
        m_table->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const Record r = rows.at(i).toMap();
            const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
            const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
            const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));
            const QStringList texts = QStringList{display::textOrDash(r.value(QStringLiteral("device_name"))),
                                                  r.value(QStringLiteral("product_id")).toString()} +
                                      hc::readingTexts(m_context, r);
            // Here every status outside 0 and 4 is red, temperature 132 included.
            const bool red[kDeleteColumn] = {
                false,
                false,
                !display::isLevelOrPressureNormal(levelStatus),
                false,
                !display::isLevelOrPressureNormal(pressureStatus),
                !display::isLevelOrPressureNormal(temperatureStatus),
                false,
                false,
            };
            for (int col = 0; col < kDeleteColumn; ++col) {
                QTableWidgetItem* item = hc::cell(texts.at(col));
                if (red[col])
                    item->setForeground(QBrush(kAlarmText));
                m_table->setItem(i, col, item);
            }
            // Buttons are kept across refills; each carries its row's record id.
            auto* button = qobject_cast<QPushButton*>(m_table->cellWidget(i, kDeleteColumn));
            if (!button) {
                button = new QPushButton(QStringLiteral("删除"));
                button->setObjectName(QStringLiteral("delete_btn"));
                button->setCursor(Qt::PointingHandCursor);
                connect(button, &QPushButton::clicked, this,
                        [this, button] { delHisData(button->property("record_id").toString()); });
                m_table->setCellWidget(i, kDeleteColumn, button);
            }
            button->setProperty("record_id", r.value(QStringLiteral("id")).toString());
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmHistory::export_data_btn()
{
    export_data(m_searchData, m_startTime, m_endTime);
}

void AlarmHistory::export_data(const QString& search, const QString& start, const QString& end)
{
    try {
        const AlarmExportQuery query{search, start, end};
        exportToDesktop(m_container, m_context,
                        [&](const QString& path) { return HistoryExport::exportAlarms(query, path); });
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmHistory::delHisData(const QString& id)
{
    try {
        if (!boxes::confirm(m_container, QStringLiteral("删除"), QStringLiteral("确定要删除此设备吗?")))
            return;
        if (m_log)
            m_log->infoLog(QStringLiteral("deleting alarm record %1").arg(id));
        if (!SQLConn::delHisDataById(id)) {
            boxes::inform(m_container, QStringLiteral("配置"), QStringLiteral("删除失败"));
            return;
        }
        boxes::inform(m_container, QStringLiteral("删除"), QStringLiteral("删除成功"));
        showFirstPage();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
