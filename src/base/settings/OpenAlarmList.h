#pragma once
// The open-dialog list, DATA alarm_alert_number: the product ids whose alarm
// popup is open, joined by ",". It lives in the shared settings object; every
// call takes the settings lock, and the file is rewritten only when asked.
#include <QString>
#include <QStringList>

namespace varnel {

class Settings;

class OpenAlarmList {
public:
    // Throws VarnelError on use without a settings object.
    explicit OpenAlarmList(Settings* config);

    QStringList ids() const;
    bool contains(const QString& productId) const;
    // Appends the id; `write` rewrites the settings file in the same step.
    void add(const QString& productId, bool write);
    // Removes the id; `write` rewrites the file in the same step. `wasLast`:
    // at most one id was listed before. False when the id was not listed (the
    // list is written all the same). Throws when the file cannot be written;
    // the list in memory is right then.
    bool remove(const QString& productId, bool write, bool* wasLast = nullptr);
    // Rewrites the settings file; throws when it cannot.
    void write();

private:
    Settings* config() const;
    Settings* m_config;
};

} // namespace varnel
