#pragma once
// One instrument on the alarm settings page: its current level, pressure and
// temperature thresholds beside entries for new ones, and the configuration
// entries those entries make.
#include <QString>
#include <QWidget>

#include "common/Record.h"

class QLabel;
class QLineEdit;

namespace varnel {

class ErrorLog;

class AlarmSetItem : public QWidget {
    Q_OBJECT
public:
    enum Quantity { Level = 0, Pressure = 1, Temperature = 2 };

    // `record`: the instrument's realtime_data row plus liquid_wait_alarm,
    // pressure_wait_alarm and temperature_wait_alarm (pending texts, or absent).
    AlarmSetItem(const Record& record, ErrorLog* errlog, QWidget* parent = nullptr);

    // Zero to three entries {product_id, col_name, uri, val}, in the order
    // level, pressure, temperature: one for each pair whose low value is
    // below its high value.
    RecordList getReturnVal() const;

    QString productId() const { return m_productId; }
    QLineEdit* lowEdit(Quantity q) const { return m_low[q]; }
    QLineEdit* highEdit(Quantity q) const { return m_high[q]; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* currentLow(Quantity q) const { return m_currentLow[q]; }
    QLabel* currentHigh(Quantity q) const { return m_currentHigh[q]; }

private:
    void build(const Record& record);

    ErrorLog* m_log;
    QString m_productId;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_low[3] = {};
    QLineEdit* m_high[3] = {};
    QLabel* m_currentLow[3] = {};
    QLabel* m_currentHigh[3] = {};
};

} // namespace varnel
