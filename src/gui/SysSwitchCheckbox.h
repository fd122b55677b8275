#pragma once
// The bit-switch editor of the configuration page: one check box per entry of
// an option record "{'label': bit, ...}", checked where the value shown has
// that bit; the total is the sum of the checked bits. A group that cannot be
// changed has its boxes disabled but drawn in the normal colours.
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;

namespace varnel {

class ErrorLog;

class sysSwitchCheckbox : public QWidget {
    Q_OBJECT
public:
    // An option record that cannot be read is logged and leaves the group
    // without boxes (or with those built before the fault).
    sysSwitchCheckbox(const QString& record, qint64 value = 0, bool change = false, ErrorLog* errlog = nullptr,
                      QWidget* parent = nullptr);

    // Sum of the bit values of the checked boxes, 0 when none is checked.
    qint64 getTotalVal() const;

    const QList<QCheckBox*>& boxes() const { return m_boxes; }

private:
    QList<QCheckBox*> m_boxes;
};

} // namespace varnel
