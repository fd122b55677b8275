#include "gui/Set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <cmath>
#include <optional>

#include "literal/LiteralParser.h"
#include "common/VarnelError.h"
#include "gui/HistoryControls.h"
#include "gui/PageContext.h"
#include "gui/MessageBoxes.h"
#include "gui/SysSwitchCheckbox.h"
#include "gui/WheelGuard.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/SQLConn.h"
#include "storage/ValueBinding.h"

namespace varnel {

namespace {

const QString kListStyle = QStringLiteral(
    "QListWidget{border:1px solid gray; color:black;font-size:14px; }QListWidget::Item{height:35px;}"
    "QListWidget::Item:hover{background:skyblue;color:white; }"
    "QListWidget::item:selected{background:skyblue; color:white; }");
const QString kButtonStyle = QStringLiteral(
    "background:white;border:1px solid #1daac8;color:#1daac8;font-size:14px;border-radius:3px;margin:5px;");
const QString kLineStyle = QStringLiteral(
    "margin: 5px;border: 1px solid #cccccc;padding-left:5px;border-radius:3px;min-width: 75px; ");
const QString kComboStyle = QStringLiteral(
    "QComboBox{border:1px solid #cccccc;border-radius:2px;padding-left:5px;margin:5px;min-width:75px;"
    "selection-background-color:#3daee9;}");

const QString kTitle = QStringLiteral("下发配置");
const char* kKind = "editor_kind";
const char* kColName = "col_name";
const char* kUri = "uri";
const char* kRow = "row";

const QString kRestart = QStringLiteral("restart");
const QString kSysSwitch = QStringLiteral("sys_switch");
const QString kInterval = QStringLiteral("dataup_interval");

bool absent(const QVariant& v)
{
    return !v.isValid() || v.isNull() || storage::textForm(v).trimmed().isEmpty();
}

// The stored value as text; a whole float reads as a whole number, as the
// option codes are written.
QString storedText(const QVariant& v)
{
    if (absent(v))
        return QString();
    if (v.type() == QVariant::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return storage::textForm(v).trimmed();
}

qint64 wholeOf(const QString& text, const QString& what)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = whole.match(text.trimmed()).hasMatch();
    const qint64 v = ok ? text.trimmed().toLongLong(&ok) : 0;
    if (!ok)
        throw VarnelError(QStringLiteral("%1 '%2' is not a whole number").arg(what, text));
    return v;
}

// Seconds as whole minutes, the fraction dropped.
QString minutesOf(const QString& seconds)
{
    bool ok = false;
    const double s = seconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(s))
        throw VarnelError(QStringLiteral("report interval '%1' is not a number of seconds").arg(seconds));
    return QString::number(qint64(std::trunc(s / 60.0)));
}

// code text -> option text, in the record's order. Read as data, never run.
QList<QPair<QString, QString>> optionsOf(const QString& record)
{
    const LiteralResult parsed = LiteralParser::parse(record, LiteralParser::DictForm::Ordered);
    if (!parsed)
        throw VarnelError(QStringLiteral("option record '%1': %2 at %3").arg(record, parsed.error).arg(parsed.offset));
    if (parsed.value.userType() != qMetaTypeId<LiteralDict>())
        throw VarnelError(QStringLiteral("option record '%1' is not a record").arg(record));
    QList<QPair<QString, QString>> options;
    for (const auto& item : parsed.value.value<LiteralDict>().items) {
        if (item.second.userType() != QMetaType::QString)
            throw VarnelError(QStringLiteral("option %1 of '%2' has no text").arg(item.first, record));
        options.append({item.first, item.second.toString()});
    }
    return options;
}

// Widgets put into a table on screen are each shown, polished and laid out
// on their own, which costs more than all the rest of the page; put in while
// the table is out of sight, they are shown together. A table not on screen
// is left alone (hiding it would keep it hidden when its page is shown).
class OutOfSight {
public:
    explicit OutOfSight(QWidget* widget) : m_widget(widget), m_shown(widget->isVisible())
    {
        if (m_shown)
            m_widget->hide();
    }
    ~OutOfSight()
    {
        if (m_shown)
            m_widget->show();
    }
    OutOfSight(const OutOfSight&) = delete;
    OutOfSight& operator=(const OutOfSight&) = delete;

private:
    QWidget* m_widget;
    bool m_shown;
};

QTableWidgetItem* plainCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    cell->setFlags(Qt::NoItemFlags); // read-only
    // In the normal text colour: the current value is what the operator reads first.
    cell->setForeground(QGuiApplication::palette().brush(QPalette::Active, QPalette::Text));
    return cell;
}

} // namespace

Set::Set(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log())
{
    m_list = new QListWidget;
    m_list->setFixedWidth(200);
    m_list->setObjectName(QStringLiteral("deviceNameList"));
    m_list->setStyleSheet(kListStyle);
    connect(m_list, &QListWidget::itemClicked, this, &Set::deviceNameclicked);

    m_table = new QTableWidget;
    m_table->setObjectName(QStringLiteral("body_table_block"));
    history_controls::setUpTable(m_table, {QStringLiteral("配置项"), QStringLiteral("当前值"), QStringLiteral("待生效"),
                                           QStringLiteral(" "), QStringLiteral(" ")});
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->setDefaultSectionSize(50);
    // The rows' editors and buttons take their looks from the table: one
    // style sheet parsed once, not one per widget of every row.
    m_table->setStyleSheet(QStringLiteral("QPushButton{%1}QLineEdit{%2}%3").arg(kButtonStyle, kLineStyle, kComboStyle));

    m_layout = new QHBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_list);
    m_layout->addWidget(m_table, 5);
}

Set::~Set()
{
    // Never installed (no instrument ever shown): the widgets are still ours.
    if (!m_installed) {
        delete m_layout;
        delete m_list;
        delete m_table;
    }
}

void Set::initUI()
{
    const OutOfSight building(m_table);
    try {
        m_table->setRowCount(0); // the editors and buttons go with their rows
        m_productId.clear();
        // Only what the list shows: every column of every instrument is no use here.
        const std::optional<RecordList> devices = SQLConn::device_names();
        if (!devices) {
            m_list->clear();
            throw VarnelError(QStringLiteral("configuration page: the instruments cannot be read"));
        }
        QList<QPair<QString, QString>> shown; // text and product id of each item
        shown.reserve(devices->size());
        for (const Record& device : *devices) {
            const QString pid = device.value(QStringLiteral("product_id")).toString();
            const QString name = device.value(QStringLiteral("device_name")).toString();
            shown.append({name.isEmpty() ? pid : name, pid});
        }
        // The same instruments as on the list already: it stays as it is
        // (a thousand items made anew cost more than the rest of the list).
        bool same = m_list->count() == shown.size();
        for (int i = 0; same && i < shown.size(); ++i)
            same = m_list->item(i)->text() == shown[i].first && m_list->item(i)->data(Qt::UserRole) == shown[i].second;
        if (same) {
            m_list->scrollToTop(); // as a list made anew shows itself
        } else {
            m_list->clear();
            for (const auto& [text, pid] : shown)
                (new QListWidgetItem(text, m_list))->setData(Qt::UserRole, pid);
        }
        if (m_list->count() == 0)
            return;
        m_list->setCurrentRow(0);
        initTableWidgetData(m_list->item(0)->data(Qt::UserRole).toString());
        if (!m_installed && m_container) {
            m_container->setLayout(m_layout);
            m_installed = true;
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void Set::deviceNameclicked(QListWidgetItem* item)
{
    if (item)
        initTableWidgetData(item->data(Qt::UserRole).toString());
}

int Set::rowOf(const QString& colName) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QWidget* ok = m_table->cellWidget(row, 3);
        if (ok && ok->property(kColName).toString() == colName)
            return row;
    }
    return -1;
}

void Set::initTableWidgetData(const QString& productId)
{
    const OutOfSight building(m_table);
    try {
        m_table->setRowCount(0);
        const std::optional<RecordList> device = SQLConn::basc_select(productId);
        if (!device || device->isEmpty())
            throw VarnelError(QStringLiteral("configuration page: no instrument %1").arg(productId));
        const std::optional<RecordList> waiting = SQLConn::waitForConfig(productId);
        if (!waiting)
            throw VarnelError(QStringLiteral("configuration page: pending values of %1 cannot be read").arg(productId));
        QHash<QString, QString> pending;
        for (const Record& entry : *waiting)
            pending.insert(entry.value(QStringLiteral("col_name")).toString(),
                           entry.value(QStringLiteral("val")).toString());
        const std::optional<RecordList> catalogue = SQLConn::executeQuery(
            QStringLiteral("SELECT info, content, col_name, col_type, default_val, uri FROM sysinfo_coap "
                           "WHERE (param_type = ? OR param_type = ?) AND col_name IS NOT NULL AND is_show = 1 "
                           "ORDER BY sort"),
            {QStringLiteral("配置"), QStringLiteral("固定")});
        if (!catalogue)
            throw VarnelError(QStringLiteral("configuration page: the catalogue cannot be read"));

        const int rows = catalogue->size();
        m_table->setRowCount(rows);
        if (rows > 0)
            m_table->setRowHeight(rows - 1, 180);
        if (rows > 1 && m_context.desktop_width() < 1600)
            m_table->setRowHeight(rows - 2, 90);
        m_productId = productId;

        // A row that cannot be built ends the table there.
        for (int row = 0; row < rows; ++row)
            buildRow(row, catalogue->at(row), device->first(), pending);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    // The wheel scrolls the table; it never turns a drop-down passed over.
    wheel_guard::guardEditors(m_table->viewport());
}

void Set::buildRow(int row, const Record& entry, const Record& device, const QHash<QString, QString>& pending)
{
    const QString colName = entry.value(QStringLiteral("col_name")).toString();
    const QString uri = entry.value(QStringLiteral("uri")).toString();
    const QString record = entry.value(QStringLiteral("default_val")).toString().trimmed();
    const bool narrow = m_context.desktop_width() < 1600;

    auto* label = new QLabel(entry.value(QStringLiteral("info")).toString());
    label->setAlignment(Qt::AlignCenter);
    m_table->setCellWidget(row, 0, label);

    if (colName != kRestart && !device.contains(colName))
        throw VarnelError(QStringLiteral("configuration page: '%1' is not a column of realtime_data").arg(colName));
    const QVariant current = colName == kRestart ? QVariant() : device.value(colName);
    const bool hasPending = pending.contains(colName);
    const QString pendingText = pending.value(colName);
    // The option record, read when first needed and then kept for the row.
    std::optional<QList<QPair<QString, QString>>> parsedOptions;
    const auto options = [&]() -> const QList<QPair<QString, QString>>& {
        if (!parsedOptions)
            parsedOptions = optionsOf(record);
        return *parsedOptions;
    };

    // Current value.
    if (colName == kSysSwitch) {
        const qint64 shown = absent(current) ? 0 : wholeOf(storedText(current), colName);
        m_table->setCellWidget(row, 1, new sysSwitchCheckbox(record, shown, false, m_log));
    } else if (colName == kRestart) {
        m_table->setItem(row, 1, plainCell(QString()));
    } else if (colName == kInterval) {
        m_table->setItem(row, 1, plainCell(absent(current) ? QString() : minutesOf(storedText(current))));
    } else if (colName == QLatin1String("diffpressure_d3")) {
        QString text = absent(current) ? QStringLiteral("-") : storedText(current);
        if (narrow)
            text.replace(QLatin1Char(','), QStringLiteral(",\r\n"));
        m_table->setItem(row, 1, plainCell(text));
    } else if (colName == QLatin1String("user_density")) {
        const QString media = storedText(device.value(QStringLiteral("media")));
        const bool userMedium = media == QLatin1String("6") || media == QLatin1String("9");
        m_table->setItem(row, 1, plainCell(userMedium && !absent(current) ? storedText(current) : QStringLiteral("-")));
    } else if (!record.isEmpty()) {
        QString shown = QStringLiteral("-");
        const QString code = storedText(current);
        for (const auto& option : options())
            if (!code.isEmpty() && option.first == code)
                shown = option.second;
        m_table->setItem(row, 1, plainCell(shown));
    } else {
        m_table->setItem(row, 1, plainCell(absent(current) ? QStringLiteral("-") : storedText(current)));
    }

    // Editor.
    EditorKind kind = LineEditor;
    if (record.isEmpty()) {
        auto* edit = new QLineEdit;
        edit->setObjectName(colName);
        if (hasPending)
            edit->setText(colName == kInterval ? minutesOf(pendingText) : pendingText);
        if (colName == kRestart)
            edit->setEnabled(false);
        if ((colName == QLatin1String("diffpressure_stand") || colName == QLatin1String("diffpressure_d3")) &&
            absent(current))
            edit->setEnabled(false);
        m_table->setCellWidget(row, 2, edit);
    } else if (colName == kSysSwitch) {
        kind = BitSwitches;
        const qint64 shown = hasPending ? wholeOf(pendingText, colName) : 0;
        m_table->setCellWidget(row, 2, new sysSwitchCheckbox(record, shown, true, m_log));
    } else {
        kind = OptionList;
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("请选择"), QString());
        for (const auto& option : options())
            combo->addItem(option.second, option.first);
        if (hasPending) {
            // The option whose code is pending (with codes 0, 1, 2, ... the
            // item at pending + 1).
            const int at = combo->findData(pendingText.trimmed());
            if (at > 0)
                combo->setCurrentIndex(at);
        }
        m_table->setCellWidget(row, 2, combo);
    }

    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    for (QPushButton* button : {ok, cancel}) {
        button->setFixedSize(125, 40);
        button->setProperty(kColName, colName);
        button->setProperty(kRow, row);
    }
    ok->setProperty(kKind, int(kind));
    ok->setProperty(kUri, uri);
    connect(ok, &QPushButton::clicked, this, [this, ok] { on_okClicked(ok); });
    connect(cancel, &QPushButton::clicked, this, [this, cancel] { on_cancelClicked(cancel); });
    m_table->setCellWidget(row, 3, ok);
    m_table->setCellWidget(row, 4, cancel);
}

void Set::on_okClicked(QPushButton* button)
{
    try {
        const QString productId = m_productId;
        const QString colName = button->property(kColName).toString();
        const QString uri = button->property(kUri).toString();
        const int kind = button->property(kKind).toInt();
        QWidget* editor = m_table->cellWidget(button->property(kRow).toInt(), 2);
        if (!editor)
            throw VarnelError(QStringLiteral("configuration page: no editor for %1").arg(colName));

        QString val;
        if (kind == BitSwitches) {
            val = QString::number(static_cast<sysSwitchCheckbox*>(editor)->getTotalVal());
        } else if (kind == OptionList) {
            val = static_cast<QComboBox*>(editor)->currentData().toString();
        } else {
            val = static_cast<QLineEdit*>(editor)->text();
            if (colName == kRestart)
                val = QStringLiteral("01");
            else if (colName == kInterval && !val.isEmpty())
                val = QString::number(wholeOf(val, QStringLiteral("report interval")) * 60);
        }

        QWidget* parent = m_container;
        if (val.isEmpty()) {
            boxes::inform(parent, kTitle, QStringLiteral("下发配置值无效请确认"));
            return;
        }
        // A value the instrument could never take would stay pending for ever.
        if (const std::optional<QString> problem = DBSqlHandle::configValueProblem(uri, val)) {
            VARNEL_ERRLOG(m_log, QStringLiteral("configuration of %1 %2 refused: %3").arg(productId, uri, *problem));
            boxes::inform(parent, kTitle, QStringLiteral("下发配置值无效请确认"));
            return;
        }
        if (!boxes::confirm(parent, kTitle, QStringLiteral("确定要下发此配置吗?"),
                            whatIsSent(button->property(kRow).toInt(), kind, editor)))
            return;
        Record entry;
        entry.insert(QStringLiteral("product_id"), productId);
        entry.insert(QStringLiteral("uri"), uri);
        entry.insert(QStringLiteral("col_name"), colName);
        entry.insert(QStringLiteral("val"), val);
        const bool stored = DBSqlHandle::inserConfigLog({entry});
        boxes::inform(parent, kTitle, stored ? QStringLiteral("下发配置成功") : QStringLiteral("下发配置失败"));
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

QString Set::whatIsSent(int row, int kind, QWidget* editor) const
{
    QString tank = m_productId;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (item->data(Qt::UserRole).toString() == m_productId && item->text() != m_productId)
            tank = QStringLiteral("%1 (%2)").arg(item->text(), m_productId);
    }
    const auto* label = qobject_cast<const QLabel*>(m_table->cellWidget(row, 0));
    const QString colName = m_table->cellWidget(row, 3)->property(kColName).toString();
    QString value;
    if (kind == BitSwitches) {
        QStringList on;
        for (const QCheckBox* box : static_cast<const sysSwitchCheckbox*>(editor)->boxes())
            if (box->isChecked())
                on << box->text();
        value = on.isEmpty() ? QStringLiteral("无") : on.join(QStringLiteral("、"));
    } else if (kind == OptionList) {
        value = static_cast<const QComboBox*>(editor)->currentText();
    } else if (colName == kRestart) {
        value = QStringLiteral("重启");
    } else {
        value = static_cast<const QLineEdit*>(editor)->text().trimmed();
        if (colName == kInterval)
            value += QStringLiteral(" 分钟");
    }
    return QStringLiteral("储罐: %1  参数: %2  值: %3").arg(tank, label ? label->text() : colName, value);
}

void Set::on_cancelClicked(QPushButton* button)
{
    try {
        QWidget* parent = m_container;
        if (!boxes::confirm(parent, kTitle, QStringLiteral("确定要取消此配置吗?")))
            return;
        const bool cancelled = DBSqlHandle::cancelConfigLog(m_productId, button->property(kColName).toString());
        boxes::inform(parent, QStringLiteral("配置"),
                      cancelled ? QStringLiteral("取消配置成功") : QStringLiteral("取消配置失败"));
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

} // namespace varnel
