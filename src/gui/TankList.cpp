#include "gui/TankList.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "gui/Main.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const QStringList kHeaders = {
    QStringLiteral("储罐名称"),  QStringLiteral("ID"),        QStringLiteral("液位 %"),  QStringLiteral("液位高度 cm"),
    QStringLiteral("压力 MPa"),  QStringLiteral("温度 ℃"),    QStringLiteral("介质重量"), QStringLiteral("介质"),
    QStringLiteral("公称容积 L"), QStringLiteral("时间"),      QStringLiteral("操作"),
};

const QColor kAlarmText(255, 0, 0);
const QColor kOfflineBack(214, 214, 214);

QString textOrDash(const QVariant& v)
{
    if (display::isMissing(v) || v.toString().isEmpty())
        return QStringLiteral("-");
    return v.toString();
}

} // namespace

TankList::TankList(Main* main, ErrorLog* errlog) : QObject(main), m_main(main), m_log(errlog)
{
    m_runBox = [](QMessageBox& box) { box.exec(); };
}

void TankList::initUI()
{
    try {
        m_table = new QTableWidget(m_main->tank_list());
        m_table->setObjectName(QStringLiteral("body_table_block"));
        m_table->setColumnCount(kHeaders.size());
        m_table->setHorizontalHeaderLabels(kHeaders);
        QHeaderView* header = m_table->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Stretch);
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(9, QHeaderView::ResizeToContents);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
        m_table->verticalHeader()->setVisible(false);
        header->setStyleSheet(QStringLiteral(
            "QHeaderView::section { border: 1px solid #ccc;border-right:0px;border-top:0px;height:35px; }"));
        update_table();
        auto* box = new QVBoxLayout(m_main->tank_list());
        box->addWidget(m_table);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void TankList::update_table()
{
    try {
        if (!m_table)
            throw VarnelError(QStringLiteral("tank list page is not built"));
        const std::optional<RecordList> rows = SQLConn::device_info_list();
        if (!rows)
            throw VarnelError(QStringLiteral("device info list query failed"));
        const qint64 now = m_main->clock()->nowSeconds();
        m_table->setUpdatesEnabled(false);
        m_table->setRowCount(rows->size());
        struct Restore {
            QTableWidget* t;
            ~Restore() { t->setUpdatesEnabled(true); }
        } restore{m_table};

        for (int i = 0; i < rows->size(); ++i) {
            const Record& r = rows->at(i);
            const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
            const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
            const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));
            const QString pid = r.value(QStringLiteral("product_id")).toString();

            // The medium is judged first: an unknown code ends the refill at this row.
            const QString medium = display::mediumShortName(r.value(QStringLiteral("media")));
            QVariant volume = r.value(QStringLiteral("nominal_volume"));
            const QString volumeText =
                (display::isMissing(volume) || volume.toString().isEmpty() || volume.toDouble() == 0)
                    ? QStringLiteral("-")
                    : volume.toString();

            const QString texts[10] = {
                textOrDash(r.value(QStringLiteral("device_name"))),
                pid,
                m_main->percent_show(r.value(QStringLiteral("percent")), levelStatus),
                m_main->liquid_height_show(r.value(QStringLiteral("liquid_height")), levelStatus),
                m_main->pressure_show(r.value(QStringLiteral("pressure")), pressureStatus),
                m_main->temperature_show(r.value(QStringLiteral("temperature")), temperatureStatus),
                m_main->quality_show(r.value(QStringLiteral("quality")), levelStatus),
                medium,
                volumeText,
                display::localTimeText(r.value(QStringLiteral("update_time"))),
            };
            const bool red[10] = {
                false, false, !display::isLevelOrPressureNormal(levelStatus), false,
                !display::isLevelOrPressureNormal(pressureStatus),
                !display::isTemperatureNormal(temperatureStatus),
                false, false, false, false,
            };
            for (int col = 0; col < 10; ++col) {
                auto* item = new QTableWidgetItem(texts[col]);
                item->setTextAlignment(Qt::AlignCenter);
                if (red[col])
                    item->setForeground(QBrush(kAlarmText));
                m_table->setItem(i, col, item);
            }
            if (display::isOffline(r, now))
                m_table->item(i, 9)->setBackground(QBrush(kOfflineBack));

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
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void TankList::deletepid(const QString& productId)
{
    try {
        QMessageBox ask(QMessageBox::NoIcon, QStringLiteral("删除"), QStringLiteral("确定要删除此设备吗?"),
                        QMessageBox::NoButton, m_main);
        QPushButton* yes = ask.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        ask.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        m_runBox(ask);
        if (ask.clickedButton() != yes)
            return;

        if (SQLConn::deleteRealDataByPid(productId)) {
            QMessageBox done(QMessageBox::NoIcon, QStringLiteral("删除"), QStringLiteral("删除成功"),
                             QMessageBox::NoButton, m_main);
            done.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
            m_runBox(done);
            update_table();
        } else {
            QMessageBox failed(QMessageBox::NoIcon, QStringLiteral("配置"), QStringLiteral("删除失败"),
                               QMessageBox::NoButton, m_main);
            failed.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
            m_runBox(failed);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
