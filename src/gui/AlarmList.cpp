#include "gui/AlarmList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/AlarmBoard.h"
#include "gui/AlarmPopupStack.h"
#include "gui/History.h"
#include "gui/PageContext.h"

namespace varnel {

namespace {

const QColor kRed(0xe5, 0x39, 0x35);
const QColor kAmber(0xe0, 0x86, 0x00);
const QColor kGreen(0x15, 0x90, 0x35);
const QColor kLink(0x1d, 0xaa, 0xc8);

QColor stateColour(display::AlarmState state)
{
    switch (state) {
    case display::AlarmState::Unacknowledged:
        return kRed;
    case display::AlarmState::Ignored:
        return kAmber;
    case display::AlarmState::Recovered:
        break;
    }
    return kGreen;
}

void setCell(QTableWidget* table, int row, int column, const QString& text, const QColor& colour = QColor())
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
    if (colour.isValid() && item->foreground().color() != colour)
        item->setForeground(colour);
}

} // namespace

AlarmList::AlarmList(const PageContext& context, AlarmPopupStack* popups, QWidget* window, QWidget* area)
    : QFrame(window), m_context(context), m_popups(popups), m_area(area)
{
    setObjectName(QStringLiteral("alarm_list"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QFrame#alarm_list{background:white;border:1px solid #1bb8ce;border-radius:4px;}"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 12);

    auto* bar = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;color:#333333;"));
    bar->addWidget(m_title, 1);
    const QString buttonStyle = QStringLiteral(
        "QPushButton{min-width:90px;min-height:28px;font-size:14px;border-radius:3px;background:#1daac8;"
        "border:0px;color:white;padding:0 10px;}");
    m_closeAll = new QPushButton(QStringLiteral("全部关闭"), this);
    m_closeAll->setCursor(Qt::PointingHandCursor);
    m_closeAll->setStyleSheet(buttonStyle);
    m_closeAll->setToolTip(QStringLiteral("以“关闭”回答所有打开的报警弹窗"));
    connect(m_closeAll, &QPushButton::clicked, this, [this] {
        m_popups->closeAll();
        refresh();
    });
    bar->addWidget(m_closeAll);
    auto* fold = new QPushButton(QStringLiteral("收起"), this);
    fold->setCursor(Qt::PointingHandCursor);
    fold->setStyleSheet(buttonStyle);
    connect(fold, &QPushButton::clicked, this, &QWidget::hide);
    bar->addWidget(fold);
    box->addLayout(bar);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("body_table_block"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("储罐名称"), QStringLiteral("ID"), QStringLiteral("报警"),
                                        QStringLiteral("开始时间"), QStringLiteral("状态"), QStringLiteral("操作")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    QHeaderView* header = m_table->horizontalHeader();
    // The short columns as wide as their texts (only the rows in view are
    // measured), so a 1366 px screen never cuts the time; the name and the
    // conditions share the rest.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->verticalHeader()->setResizeContentsPrecision(0);
    header->setResizeContentsPrecision(0);
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ConditionColumn, QHeaderView::Stretch);
    header->setStyleSheet(
        QStringLiteral("QHeaderView::section { border: 1px solid #ccc;border-right:0px;border-top:0px;height:35px; }"));
    // "历史" is a cell, not a button per row: a flood of a thousand rows stays light.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == HistoryColumn)
            openHistory(row);
    });
    box->addWidget(m_table);
    // While shown it follows the board and the popups (a popup answered
    // changes no count); a list that did not change costs one comparison.
    m_follow = new QTimer(this);
    m_follow->setInterval(kFollowMs);
    connect(m_follow, &QTimer::timeout, this, &AlarmList::refresh);
    hide();
}

void AlarmList::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    m_follow->stop();
}

void AlarmList::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
}

void AlarmList::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    place();
    refresh();
    m_follow->start();
}

void AlarmList::place()
{
    // Over the right of the page, the page's own height; the head bar and
    // the navigation stay free.
    QWidget* window = parentWidget();
    if (!window || !m_area)
        return;
    const QRect area(m_area->mapTo(window, QPoint(0, 0)), m_area->size());
    const int width = std::min(area.width(), std::max(760, area.width() * 3 / 5));
    setGeometry(area.right() + 1 - width, area.top(), width, area.height());
}

void AlarmList::refresh()
{
    if (!isVisible())
        return;
    const AlarmBoard& board = AlarmBoard::instance();
    const QVector<display::AlarmRow> rows = display::alarmRows(board.entries(), m_popups->openAlarms(), board.loaded());
    const AlarmBoard::Counts counts = board.counts();
    m_title->setText(QStringLiteral("当前报警 %1 台 (未确认 %2)").arg(counts.alarms).arg(counts.unacknowledged));
    m_closeAll->setEnabled(!m_popups->popups().isEmpty());
    if (rows == m_rows)
        return;
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const display::AlarmRow& r = rows[i];
        if (i < m_rows.size() && r == m_rows[i])
            continue;
        setCell(m_table, i, NameColumn, r.name);
        setCell(m_table, i, IdColumn, r.productId);
        setCell(m_table, i, ConditionColumn, r.conditions, r.kind == display::AlarmState::Recovered ? Qt::gray : kRed);
        setCell(m_table, i, SinceColumn, r.since);
        setCell(m_table, i, StateColumn, r.state, stateColour(r.kind));
        setCell(m_table, i, HistoryColumn, QStringLiteral("历史"), kLink);
    }
    m_table->setUpdatesEnabled(true);
    m_rows = rows;
}

void AlarmList::openHistory(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    History::open(m_context, m_rows[row].productId, parentWidget());
}

} // namespace varnel
