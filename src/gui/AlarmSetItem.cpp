#include "gui/AlarmSetItem.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "common/NumberText.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace {

struct QuantityInfo {
    const char* current; // caption of the current thresholds
    const char* pending; // caption of the entries
    const char* column;  // realtime_data column of the current pair
    const char* wait;    // key of the pending pair
    const char* uri;
};

const QuantityInfo kQuantities[3] = {
    {"液位当前报警值(%)", "液位待生效报警值(%)", "liquid_alarm", "liquid_wait_alarm", "l6"},
    {"压力当前报警值(MPa)", "压力待生效报警值(MPa)", "pressure_alarm", "pressure_wait_alarm", "p4"},
    {"温度当前报警值(℃)", "温度待生效报警值(℃)", "temperature_alarm", "temperature_wait_alarm", "t4"},
};

// "low,high" split at its commas; both empty when absent or without a comma.
QPair<QString, QString> splitPair(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QStringList parts = value.toString().split(QLatin1Char(','));
    if (parts.size() < 2)
        return {};
    return {parts.at(0), parts.at(1)};
}

double number(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw VarnelError(QStringLiteral("'%1' is not a number").arg(text));
    return v;
}

QValidator* validatorFor(int quantity, QObject* parent)
{
    switch (quantity) {
    case AlarmSetItem::Level:
        return new QIntValidator(0, 100, parent);
    case AlarmSetItem::Pressure:
        return new QDoubleValidator(0.0, 35.0, 2, parent);
    default:
        return new QIntValidator(-200, 80, parent);
    }
}

} // namespace

AlarmSetItem::AlarmSetItem(const Record& record, ErrorLog* errlog, QWidget* parent) : QWidget(parent), m_log(errlog)
{
    m_productId = record.value(QStringLiteral("product_id")).toString();
    try {
        build(record);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void AlarmSetItem::build(const Record& record)
{
    auto* grid = new QGridLayout(this);
    const QString name = record.value(QStringLiteral("device_name")).toString();
    // The name column has one width on every row, so the rows' columns line
    // up; a longer name ends in "…" and shows whole as a tool tip.
    constexpr int kNameWidth = 150;
    auto* nameLabel = new QLabel(this);
    nameLabel->setFixedWidth(kNameWidth);
    const QString shownName = name.isEmpty() ? QStringLiteral("-") : name;
    nameLabel->setText(nameLabel->fontMetrics().elidedText(shownName, Qt::ElideRight, kNameWidth));
    if (nameLabel->text() != shownName)
        nameLabel->setToolTip(shownName);
    m_nameLabel = nameLabel;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(new QLabel(m_productId, this), 1, 0, 1, 2);

    for (int q = 0; q < 3; ++q) {
        const QuantityInfo& info = kQuantities[q];
        const int column = 1 + 2 * q;

        auto* caption = new QLabel(QString::fromUtf8(info.current), this);
        caption->setMinimumWidth(120);
        grid->addWidget(caption, 0, column);
        const auto current = splitPair(record.value(QLatin1String(info.column)));
        m_currentLow[q] = new QLabel(QStringLiteral("低报警 ≤") + current.first, this);
        m_currentHigh[q] = new QLabel(QStringLiteral("高报警 ≥") + current.second, this);
        grid->addWidget(m_currentLow[q], 1, column);
        grid->addWidget(m_currentHigh[q], 2, column);

        grid->addWidget(new QLabel(QString::fromUtf8(info.pending), this), 0, column + 1);
        const auto pending = splitPair(record.value(QLatin1String(info.wait)));
        m_low[q] = new QLineEdit(pending.first, this);
        m_high[q] = new QLineEdit(pending.second, this);
        for (QLineEdit* edit : {m_low[q], m_high[q]})
            edit->setValidator(validatorFor(q, edit));
        grid->addWidget(m_low[q], 1, column + 1);
        grid->addWidget(m_high[q], 2, column + 1);
    }
}

RecordList AlarmSetItem::getReturnVal() const
{
    RecordList entries;
    try {
        for (int q = 0; q < 3; ++q) {
            if (!m_low[q] || !m_high[q])
                break;
            const QString low = m_low[q]->text();
            const QString high = m_high[q]->text();
            if (low.isEmpty() || high.isEmpty())
                continue;
            const double lowValue = number(low);
            const double highValue = number(high);
            if (!(lowValue < highValue))
                continue;
            QString val;
            if (q == Pressure)
                val = fixedText(lowValue, 2) + QLatin1Char(',') + fixedText(highValue, 2);
            else if (q == Temperature)
                val = low + QLatin1Char(',') + (highValue > 80 ? QStringLiteral("80") : high);
            else
                val = low + QLatin1Char(',') + high;
            Record entry;
            entry.insert(QStringLiteral("product_id"), m_productId);
            entry.insert(QStringLiteral("col_name"), QLatin1String(kQuantities[q].column));
            entry.insert(QStringLiteral("uri"), QLatin1String(kQuantities[q].uri));
            entry.insert(QStringLiteral("val"), val);
            entries.append(entry);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    return entries;
}

} // namespace varnel
