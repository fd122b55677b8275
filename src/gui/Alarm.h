#pragma once
// The alarm popup for one instrument. While it is open its product id is in
// the settings list DATA alarm_alert_number, so no second popup opens for the
// same instrument; answering the last open popup switches the alarm unit off.
#include <QDialog>
#include <QString>

#include "common/Record.h"
#include "common/SafeQueue.h"

class QPushButton;
class QLabel;

namespace varnel {

class ErrorLog;
class Settings;

class Alarm : public QDialog {
    Q_OBJECT
public:
    // record: product_id, alarm_message, device_name, alarm_field (names of the
    // quantities in alarm), time (Unix seconds), pid (key of the open list).
    Alarm(const Record& record, Settings* config, AlarmQueue* que, ErrorLog* errlog, QWidget* parent = nullptr);

    // "忽略": forget this popup and acknowledge the named quantities.
    void ok_alert(const QString& productId);
    // "关闭": forget this popup; silence the alarm unit if it was the last one.
    void close_alert(const QString& productId);

    QPushButton* ignoreButton() const { return m_ignore; }
    QPushButton* closeButton() const { return m_close; }
    QString messageText() const;
    // The alarm record the popup was opened with.
    const Record& record() const { return m_record; }

    // Escape and the window manager's close answer the popup as "关闭", so
    // its product id never stays stuck in the open list.
    void reject() override;

private:
    // Removes the id from the open list; true when it was written back.
    bool forget(const QString& productId);

    Record m_record;
    Settings* m_config;
    AlarmQueue* m_que;
    ErrorLog* m_log;
    QLabel* m_message = nullptr;
    QPushButton* m_ignore = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace varnel
