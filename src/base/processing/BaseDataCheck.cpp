#include "processing/BaseDataCheck.h"

#include "common/LogText.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "processing/ValueRead.h"

namespace varnel {

namespace {
struct NumericColumn {
    const char* name;
    bool whole;
};
const NumericColumn kColumns[] = {
    {"vessel_type", true},   {"vessel_diameter", false}, {"nominal_volume", false}, {"media", true},
    {"user_density", false}, {"dataup_interval", true},  {"psensor_type", true},
};

bool readable(const QVariant& v, bool whole)
{
    qint64 n = 0;
    if (whole)
        return value::tryWhole(v, &n);
    try {
        value::toNumber(v, "value");
        return true;
    } catch (const VarnelError&) {
        return false;
    }
}
} // namespace

bool BaseDataCheck::removeUnreadable(const QString& productId, Record& row, ErrorLog* errlog)
{
    bool found = false;
    auto known = m_instruments.find(productId);
    for (const NumericColumn& c : kColumns) {
        const QString column = QString::fromLatin1(c.name);
        const QVariant v = row.value(column);
        if (value::isAbsent(v) || readable(v, c.whole)) {
            if (known != m_instruments.end())
                known->told.remove(column);
            continue;
        }
        found = true;
        row.remove(column);
        if (known == m_instruments.end())
            known = m_instruments.insert(productId, Instrument());
        const QString text = value::text(v);
        const auto told = known->told.constFind(column);
        if (told != known->told.constEnd() && *told == text)
            continue;
        known->told.insert(column, text);
        VARNEL_ERRLOG(errlog, QStringLiteral("%1 base data %2 is not %3: '%4'; taken as missing until corrected")
                                  .arg(productId, column,
                                       c.whole ? QStringLiteral("a whole number") : QStringLiteral("a number"),
                                       escapeControls(text)));
    }
    if (!found && known != m_instruments.end())
        m_instruments.erase(known);
    return found;
}

bool BaseDataCheck::refetchDue(const QString& productId, qint64 nowMs)
{
    auto known = m_instruments.find(productId);
    if (known == m_instruments.end())
        return false;
    if (known->fetched && nowMs - known->lastFetchMs < kRefetchIntervalMs)
        return false;
    known->fetched = true;
    known->lastFetchMs = nowMs;
    return true;
}

} // namespace varnel
