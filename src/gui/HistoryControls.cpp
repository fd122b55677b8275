#include "gui/HistoryControls.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "common/Clock.h"
#include "gui/PageContext.h"

namespace varnel::history_controls {

namespace {

// The pickers' and the queries' time text.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A picker showing `format` with a calendar pop-up.
template <typename Picker, typename Value>
Picker* picker(const Value& initial, const QString& format, QWidget* parent)
{
    auto* picker = new Picker(initial, parent);
    picker->setDisplayFormat(format);
    picker->setCalendarPopup(true);
    picker->setObjectName(QStringLiteral("select_date"));
    return picker;
}

QDateTimeEdit* datePicker(const QDateTime& initial, QWidget* parent)
{
    return picker<QDateTimeEdit>(initial, kTimeFormat, parent);
}

} // namespace

void addRangePickers(QHBoxLayout* box, const QDateTime& now, QWidget* parent, QDateTimeEdit** start,
                     QDateTimeEdit** end)
{
    *start = datePicker(now.addMonths(-1), parent);
    box->addWidget(*start, 1);
    auto* dash = new QLabel(QStringLiteral("--"), parent);
    dash->setStyleSheet(QStringLiteral("color:black;"));
    box->addWidget(dash);
    *end = datePicker(now, parent);
    box->addWidget(*end, 1);
}

QDateEdit* dayPicker(const QDate& initial, QWidget* parent)
{
    return picker<QDateEdit>(initial, QStringLiteral("yyyy-MM-dd"), parent);
}

QString pickerText(const QDateTimeEdit* picker)
{
    return picker->dateTime().toString(kTimeFormat);
}

QPushButton* actionButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(
        QStringLiteral("width:100px;font-size:14px;border-radius: 3px;background: #1daac8;border:0px;color:white;"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QDateTime now(const PageContext& context)
{
    const qint64 ms = context.clock()->nowMs();
    return QDateTime::fromSecsSinceEpoch(ms / 1000);
}

void setUpTable(QTableWidget* table, const QStringList& headers)
{
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { border: 1px solid #ccc;border-right:0px;border-top:0px;height:35px; }"));
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QStringList readingTexts(const PageContext& context, const Record& row)
{
    const QVariant levelStatus = row.value(QStringLiteral("percent_status"));
    return {
        context.percent_show(row.value(QStringLiteral("percent")), levelStatus),
        context.liquid_height_show(row.value(QStringLiteral("liquid_height")), levelStatus),
        context.pressure_show(row.value(QStringLiteral("pressure")), row.value(QStringLiteral("pressure_status"))),
        context.temperature_show(row.value(QStringLiteral("temperature")),
                                 row.value(QStringLiteral("temperature_status"))),
        context.quality_show(row.value(QStringLiteral("quality")), levelStatus),
        row.value(QStringLiteral("send_time")).toString(),
    };
}

PausedUpdates::PausedUpdates(QTableWidget* table) : m_table(table)
{
    m_table->setUpdatesEnabled(false);
}

PausedUpdates::~PausedUpdates()
{
    m_table->setUpdatesEnabled(true);
}

} // namespace varnel::history_controls
