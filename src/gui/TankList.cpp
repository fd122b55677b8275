#include "gui/TankList.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AlarmBoard.h"
#include "common/Clock.h"
#include "common/VarnelError.h"
#include "display/CardView.h"
#include "display/DisplayFormat.h"
#include "gui/HistoryControls.h"
#include "gui/MessageBoxes.h"
#include "gui/PageContext.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const QStringList kHeaders = {
    QStringLiteral("储罐名称"),   QStringLiteral("ID"),     QStringLiteral("液位 %"),   QStringLiteral("液位高度 cm"),
    QStringLiteral("压力 MPa"),   QStringLiteral("温度 ℃"), QStringLiteral("介质重量"), QStringLiteral("介质"),
    QStringLiteral("公称容积 L"), QStringLiteral("时间"),   QStringLiteral("操作"),
};

const QColor kAlarmText(255, 0, 0);
const QColor kOfflineBack(214, 214, 214);
const QString kDash = QStringLiteral("-");
constexpr int kFewRows = 32;

} // namespace

TankList::TankList(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log()),
      m_problems(context.error_log())
{
}

void TankList::initUI()
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        m_table = new QTableWidget(m_container);
        m_table->setObjectName(QStringLiteral("body_table_block"));
        history_controls::setUpTable(m_table, kHeaders);
        QHeaderView* header = m_table->horizontalHeader();
        // Sized by fitColumns() after each refill and when the table's width changes.
        header->setSectionResizeMode(kNameColumn, QHeaderView::Fixed);
        header->setSectionResizeMode(kTimeColumn, QHeaderView::Fixed);
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
        m_table->setTextElideMode(Qt::ElideRight);
        m_viewport = m_table->viewport();
        m_viewport->installEventFilter(this);
        update_table();
        auto* box = new QVBoxLayout(m_container);
        box->addWidget(m_table);
    });
}

QTableWidgetItem* TankList::cell(int row, int column, const QString& text, bool red)
{
    // Items are kept across refills: an unchanged cell costs nothing.
    QTableWidgetItem* item = m_table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        if (red)
            item->setForeground(QBrush(kAlarmText));
        m_table->setItem(row, column, item);
        return item;
    }
    if (item->text() != text)
        item->setText(text);
    const bool isRed = item->data(Qt::ForegroundRole).isValid();
    if (red && !isRed)
        item->setForeground(QBrush(kAlarmText));
    else if (!red && isRed)
        item->setData(Qt::ForegroundRole, QVariant());
    return item;
}

void TankList::markOffline(int row, bool offline)
{
    QTableWidgetItem* item = m_table->item(row, kTimeColumn);
    if (!item)
        return;
    const bool grey = item->data(Qt::BackgroundRole).isValid();
    if (offline && !grey)
        item->setBackground(QBrush(kOfflineBack));
    else if (!offline && grey)
        item->setData(Qt::BackgroundRole, QVariant());
}

void TankList::fillRow(int i, const Record& r, qint64 now)
{
    const QString pid = r.value(QStringLiteral("product_id")).toString();
    const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
    const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
    const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));

    // A stored value that cannot be shown costs its own cell ("-", logged
    // once), never the cells or rows after it.
    const auto guarded = [&](const char* what, auto&& fn) {
        return VARNEL_TEXT_ONCE(&m_problems, QStringLiteral("tank list row"), pid, what, fn);
    };

    const QString name = display::textOrDash(r.value(QStringLiteral("device_name")));
    const QStringList readings = history_controls::readingTexts(m_context, r);
    const QString texts[10] = {
        name,
        pid,
        readings.at(0),
        readings.at(1),
        readings.at(2),
        readings.at(3),
        readings.at(4),
        guarded("medium", [&] { return display::mediumShortName(r.value(QStringLiteral("media"))); }),
        guarded("nominal volume",
                [&] {
                    const QVariant volume = r.value(QStringLiteral("nominal_volume"));
                    return (display::isMissing(volume) || volume.toString().isEmpty() || volume.toDouble() == 0)
                               ? kDash
                               : volume.toString();
                }),
        display::localTimeText(r.value(QStringLiteral("update_time"))),
    };
    const bool red[10] = {
        false,
        false,
        !display::isLevelOrPressureNormal(levelStatus),
        false,
        !display::isLevelOrPressureNormal(pressureStatus),
        !display::isTemperatureNormal(temperatureStatus),
        false,
        false,
        false,
        false,
    };
    for (int col = 0; col < 10; ++col) {
        QTableWidgetItem* item = cell(i, col, texts[col], red[col]);
        if (col == kNameColumn && item->toolTip() != name)
            item->setToolTip(name);
    }
    m_shown[i] = r;
    markOffline(i, display::isOffline(r, now));

    // The row's button now carries this row's id; buttons are kept
    // across refills so none lingers on screen awaiting deletion.
    auto* button = qobject_cast<QPushButton*>(m_table->cellWidget(i, 10));
    if (!button) {
        button = new QPushButton(QStringLiteral("删除"));
        button->setObjectName(QStringLiteral("delete_btn"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
                [this, button] { deletepid(button->property("product_id").toString()); });
        m_table->setCellWidget(i, 10, button);
    }
    button->setProperty("product_id", pid);
}

bool TankList::isRenamed(int i, const Record& r) const
{
    return m_shown[i].value(QStringLiteral("device_name")) != r.value(QStringLiteral("device_name"));
}

bool TankList::showRow(int i, const Record& r, qint64 now)
{
    if (r == m_shown[i] && m_table->item(i, kTimeColumn)) {
        markOffline(i, display::isOffline(r, now));
        return false;
    }
    VARNEL_RUN_LOGGED(m_log, QString(), [&] { fillRow(i, r, now); });
    return true;
}

void TankList::update_table()
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        if (!m_table)
            throw VarnelError(QStringLiteral("tank list page is not built"));
        const std::optional<RecordList> rows = SQLConn::device_info_list();
        if (!rows)
            throw VarnelError(QStringLiteral("device info list query failed"));
        const qint64 now = m_context.clock()->nowSeconds();
        bool sameRows = rows->size() == m_shown.size();
        for (int i = 0; sameRows && i < rows->size(); ++i)
            sameRows = rows->at(i).value(QStringLiteral("product_id")) ==
                       m_shown[i].value(QStringLiteral("product_id"));
        const history_controls::PausedUpdates paused(m_table);
        m_table->setRowCount(rows->size());
        m_shown.resize(rows->size());
        m_rowOf.clear();

        QSet<QString> changed;
        bool renamed = false;
        for (int i = 0; i < rows->size(); ++i) {
            const Record& r = rows->at(i);
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            m_rowOf.insert(pid, i);
            renamed |= isRenamed(i, r);
            if (showRow(i, r, now))
                changed.insert(pid);
        }
        // A few changed rows are weighed alone; checking many costs what sizing does.
        if (!changed.isEmpty() && (!sameRows || renamed || changed.size() > kFewRows || !fitsColumns(changed)))
            fitColumns();
    });
}

void TankList::update_rows(const QStringList& productIds)
{
    try {
        if (!m_table)
            throw VarnelError(QStringLiteral("tank list page is not built"));
        const std::optional<RecordList> rows = SQLConn::device_info_list(productIds);
        if (!rows)
            throw VarnelError(QStringLiteral("device info list query failed"));
        const qint64 now = m_context.clock()->nowSeconds();
        QSet<QString> read;
        bool changed = false;
        bool renamed = false;
        for (const Record& r : *rows) {
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            const int i = m_rowOf.value(pid, -1);
            // A new row, or one gone, moves the rows after it: all are read then.
            if (i < 0) {
                update_table();
                return;
            }
            read.insert(pid);
            renamed |= isRenamed(i, r);
            changed |= showRow(i, r, now);
        }
        for (const QString& pid : productIds) {
            if (!read.contains(pid) && m_rowOf.contains(pid)) {
                update_table();
                return;
            }
        }
        if (changed && (renamed || !fitsColumns(read)))
            fitColumns();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void TankList::judgeOffline()
{
    if (!m_table)
        return;
    const qint64 now = m_context.clock()->nowSeconds();
    const int rows = std::min(m_table->rowCount(), int(m_shown.size()));
    for (int i = 0; i < rows; ++i)
        markOffline(i, display::isOffline(m_shown[i], now));
}

void TankList::fitColumns()
{
    if (!m_table || m_fitting)
        return;
    m_fitting = true;
    QHeaderView* header = m_table->horizontalHeader();
    // What a stretched column needs so its header text is never cut.
    int headerRoom = 0;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        if (c != kNameColumn && c != kTimeColumn)
            headerRoom = std::max(headerRoom, header->sectionSizeHint(c));
    }
    header->setMinimumSectionSize(headerRoom);
    const int stretched = m_table->columnCount() - 2;

    const QAbstractItemView* view = m_table;
    const int timeWidth = std::max(header->sectionSizeHint(kTimeColumn), view->sizeHintForColumn(kTimeColumn));
    const int nameWanted = std::max(header->sectionSizeHint(kNameColumn), view->sizeHintForColumn(kNameColumn));
    m_timeWanted = timeWidth;
    m_nameWanted = nameWanted;
    const int available = m_table->viewport()->width();
    const int nameCap = std::max(header->sectionSizeHint(kNameColumn), available - timeWidth - stretched * headerRoom);
    header->resizeSection(kTimeColumn, timeWidth);
    header->resizeSection(kNameColumn, std::min(nameWanted, nameCap));
    m_fitting = false;
}

bool TankList::fitsColumns(const QSet<QString>& productIds) const
{
    for (const QString& pid : productIds) {
        const int row = m_rowOf.value(pid, -1);
        const QAbstractItemView* view = m_table;
        if (row >= 0 && (view->sizeHintForIndex(m_table->model()->index(row, kNameColumn)).width() > m_nameWanted ||
                         view->sizeHintForIndex(m_table->model()->index(row, kTimeColumn)).width() > m_timeWanted))
            return false;
    }
    return true;
}

bool TankList::eventFilter(QObject* watched, QEvent* event)
{
    // Only a plain pointer comparison before the event type is known.
    if (event->type() == QEvent::Resize && m_viewport && watched == m_viewport.data())
        fitColumns();
    return QObject::eventFilter(watched, event);
}

void TankList::deletepid(const QString& productId)
{
    try {
        if (!boxes::confirm(m_container, QStringLiteral("删除"), QStringLiteral("确定要删除此设备吗?")))
            return;

        if (SQLConn::deleteRealDataByPid(productId)) {
            // Gone from the alarm summary with its row.
            AlarmBoard::instance().remove(productId);
            boxes::inform(m_container, QStringLiteral("删除"), QStringLiteral("删除成功"));
            update_table();
        } else {
            boxes::inform(m_container, QStringLiteral("配置"), QStringLiteral("删除失败"));
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
