#include "gui/InventoryPage.h"

#include <QBrush>
#include <QColor>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "export/InventoryExport.h"
#include "gui/DesktopExport.h"
#include "gui/HistoryControls.h"
#include "gui/PageContext.h"
#include "gui/MessageBoxes.h"
#include "inventory/InventoryTexts.h"
#include "inventory/LocalDays.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace hc = history_controls;
using inventory::InventoryTexts;

namespace {

const QColor kAttention(255, 0, 0);
constexpr int kDefaultDays = 7;
constexpr int kNameColumn = 0;

void setRow(QTableWidget* table, int row, const QStringList& texts, bool red)
{
    for (int col = 0; col < texts.size(); ++col) {
        QTableWidgetItem* item = hc::cell(texts.at(col));
        if (red)
            item->setForeground(QBrush(kAttention));
        table->setItem(row, col, item);
    }
}

} // namespace

InventoryPage::InventoryPage(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log())
{
}

void InventoryPage::initUI()
{
    try {
        QWidget* page = m_container;
        const QDate today = hc::now(m_context).date();

        auto* bar = new QWidget(page);
        bar->setObjectName(QStringLiteral("body_search"));
        bar->setFixedHeight(30);
        auto* box = new QHBoxLayout(bar);
        box->setContentsMargins(0, 0, 0, 0);
        m_start = hc::dayPicker(today.addDays(1 - kDefaultDays), bar);
        box->addWidget(m_start);
        auto* dash = new QLabel(QStringLiteral("--"), bar);
        dash->setStyleSheet(QStringLiteral("color:black;"));
        box->addWidget(dash);
        m_end = hc::dayPicker(today, bar);
        box->addWidget(m_end);
        m_queryButton = hc::actionButton(QStringLiteral("查询"), bar);
        box->addWidget(m_queryButton);
        m_notice = new QLabel(bar);
        m_notice->setStyleSheet(QStringLiteral("color:#e6a23c;padding-left:10px;"));
        box->addWidget(m_notice, 1);
        m_exportButton = hc::actionButton(QStringLiteral("导出数据"), bar);
        box->addWidget(m_exportButton);
        connect(m_queryButton, &QPushButton::clicked, this, &InventoryPage::query);
        connect(m_exportButton, &QPushButton::clicked, this, &InventoryPage::export_data);

        m_table = new QTableWidget(page);
        m_table->setObjectName(QStringLiteral("body_table_block"));
        hc::setUpTable(m_table, InventoryTexts::summaryHeader());
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setTextElideMode(Qt::ElideRight);
        connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { showDays(row); });

        m_dayTitle = new QLabel(QStringLiteral("每日明细"), page);
        m_dayTitle->setStyleSheet(QStringLiteral("color:black;font-size:14px;padding-top:4px;"));
        m_days = new QTableWidget(page);
        m_days->setObjectName(QStringLiteral("body_table_block"));
        hc::setUpTable(m_days, InventoryTexts::dayHeader());
        m_days->setSelectionMode(QAbstractItemView::NoSelection);

        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addWidget(m_table, 3);
        layout->addWidget(m_dayTitle);
        layout->addWidget(m_days, 2);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

inventory::Period InventoryPage::periodOf(const QDate& from, const QDate& to) const
{
    return {inventory::LocalDays::dayOf(from), inventory::LocalDays::dayOf(to), m_context.clock()->nowSeconds()};
}

void InventoryPage::enter_page()
{
    if (!m_table)
        return;
    const QDate today = hc::now(m_context).date();
    m_start->setDate(today.addDays(1 - kDefaultDays));
    m_end->setDate(today);
    query();
}

void InventoryPage::query()
{
    try {
        if (!m_table)
            throw VarnelError(QStringLiteral("inventory page is not built"));
        const QDate from = m_start->date();
        const QDate to = m_end->date();
        if (from > to) {
            boxes::inform(m_container, QStringLiteral("提示"), QStringLiteral("开始日期不能晚于结束日期"));
            return;
        }
        QString why;
        const std::optional<inventory::InventoryReport> report = inventory::InventoryQuery::run(
            periodOf(from, to), inventory::InventoryQuery::kPage, &why);
        if (!report) {
            m_notice->setText(QStringLiteral("查询失败"));
            throw VarnelError(QStringLiteral("inventory query failed: %1").arg(why));
        }
        m_from = from;
        m_to = to;
        fill(*report);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void InventoryPage::fill(const inventory::InventoryReport& report)
{
    // The tank whose days are shown stays shown when it is still listed.
    const int selected = m_table->currentRow();
    const QString shownTank = selected >= 0 && m_table->item(selected, 1) ? m_table->item(selected, 1)->text()
                                                                          : QString();
    m_report = report;
    m_notice->setText(InventoryTexts::notice(report));
    {
        const hc::PausedUpdates paused(m_table);
        m_table->clearSelection();
        m_table->setRowCount(report.tanks.size());
        for (int row = 0; row < report.tanks.size(); ++row) {
            const inventory::TankInventory& tank = report.tanks.at(row);
            const QStringList texts = InventoryTexts::summary(tank);
            setRow(m_table, row, texts, tank.inventory.needsAttention());
            m_table->item(row, kNameColumn)->setToolTip(texts.at(kNameColumn));
        }
    }
    int again = -1;
    for (int row = 0; row < report.tanks.size() && !shownTank.isEmpty(); ++row) {
        if (report.tanks.at(row).device.value(QStringLiteral("product_id")).toString() == shownTank)
            again = row;
    }
    if (again >= 0) {
        m_table->selectRow(again);
        showDays(again);
    } else {
        m_dayTitle->setText(QStringLiteral("每日明细"));
        m_days->setRowCount(0);
    }
}

void InventoryPage::showDays(int row)
{
    try {
        if (!m_report || row < 0 || row >= m_report->tanks.size())
            return;
        const inventory::TankInventory& tank = m_report->tanks.at(row);
        const QStringList summary = InventoryTexts::summary(tank);
        m_dayTitle->setText(QStringLiteral("每日明细: %1 (%2)").arg(summary.at(0), summary.at(1)));
        const hc::PausedUpdates paused(m_days);
        const QVector<inventory::DayLine>& days = tank.inventory.days;
        m_days->setRowCount(days.size());
        for (int i = 0; i < days.size(); ++i)
            setRow(m_days, i, InventoryTexts::day(days.at(i)), days.at(i).abnormal);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void InventoryPage::export_data()
{
    try {
        const QDate from = m_from.isValid() ? m_from : m_start->date();
        const QDate to = m_to.isValid() ? m_to : m_end->date();
        const inventory::Period period = periodOf(from, to);
        exportToDesktop(m_container, m_context,
                        [&](const QString& path) { return InventoryExport::exportPeriod(period, path); });
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
