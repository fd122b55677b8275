#include "settings/OpenAlarmList.h"

#include "common/VarnelError.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

namespace {
const QString kSection = QStringLiteral("DATA");
const QString kKey = QStringLiteral("alarm_alert_number");
} // namespace

OpenAlarmList::OpenAlarmList(Settings* config) : m_config(config) {}

Settings* OpenAlarmList::config() const
{
    if (!m_config)
        throw VarnelError(QStringLiteral("no settings object"));
    return m_config;
}

QStringList OpenAlarmList::ids() const
{
    Settings* c = config();
    SettingsLocker lock;
    return c->text(kSection, kKey).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool OpenAlarmList::contains(const QString& productId) const
{
    Settings* c = config();
    SettingsLocker lock;
    // Looked for in the text: a flood of alarms asks once per alarm.
    const QString open = c->text(kSection, kKey);
    for (int at = open.indexOf(productId); at >= 0 && !productId.isEmpty(); at = open.indexOf(productId, at + 1)) {
        const int end = at + productId.size();
        if ((at == 0 || open.at(at - 1) == QLatin1Char(',')) &&
            (end == open.size() || open.at(end) == QLatin1Char(',')))
            return true;
    }
    return false;
}

void OpenAlarmList::add(const QString& productId, bool write)
{
    Settings* c = config();
    SettingsLocker lock;
    const QString open = c->text(kSection, kKey);
    c->set(kSection, kKey, open.isEmpty() ? productId : open + QLatin1Char(',') + productId);
    if (write)
        c->writeBack();
}

bool OpenAlarmList::remove(const QString& productId, bool write, bool* wasLast)
{
    Settings* c = config();
    SettingsLocker lock;
    QStringList open = c->text(kSection, kKey).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (wasLast)
        *wasLast = open.size() <= 1;
    const bool listed = open.removeAll(productId) > 0;
    c->set(kSection, kKey, open.join(QLatin1Char(',')));
    if (write)
        c->writeBack();
    return listed;
}

void OpenAlarmList::write()
{
    Settings* c = config();
    SettingsLocker lock;
    c->writeBack();
}

} // namespace varnel
