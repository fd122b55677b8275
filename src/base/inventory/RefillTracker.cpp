#include "inventory/RefillTracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/VarnelError.h"

namespace varnel::inventory {

namespace {

double number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        throw VarnelError(QStringLiteral("the tracker's carry has no number '%1'").arg(QLatin1String(key)));
    return v.toDouble();
}

} // namespace

RefillTracker::RefillTracker(double threshold) : m_threshold(threshold) {}

void RefillTracker::addPart(std::vector<Part>& parts, qint64 day, double rise)
{
    if (!parts.empty() && parts.back().day == day)
        parts.back().rise += rise;
    else
        parts.push_back({day, rise});
}

void RefillTracker::feed(qint64 time, double weight)
{
    if (!(weight >= 0))
        return;
    const qint64 day = m_hasLast ? std::max(m_days.dayOf(time), m_lastDay) : m_days.dayOf(time);
    DayFigures& figures = m_changes[day];
    if (!figures.opening)
        figures.opening = weight;
    figures.closing = weight;
    if (m_hasLast) {
        const double delta = weight - m_last;
        const bool counted = day - m_lastDay <= 1;
        if (counted)
            figures.fall -= delta;
        step(delta, counted, day, weight);
    }
    m_hasLast = true;
    m_last = weight;
    m_lastDay = day;
}

void RefillTracker::step(double delta, bool counted, qint64 day, double weight)
{
    const double rise = counted ? delta : 0;
    if (!m_run.open) {
        if (delta > 0)
            m_run = Run{true, m_last, weight, day, {{day, rise}}, {}};
        return;
    }
    if (weight > m_run.peak) {
        for (const Part& p : m_run.pending)
            addPart(m_run.rises, p.day, p.rise);
        m_run.pending.clear();
        addPart(m_run.rises, day, rise);
        m_run.peak = weight;
        m_run.peakDay = day;
    } else if (m_run.peak - weight >= m_threshold / 10) {
        countRefill(m_run, m_changes);
        m_run = Run{};
    } else {
        addPart(m_run.pending, day, rise);
    }
}

void RefillTracker::countRefill(const Run& run, Days& days) const
{
    if (run.peak - run.before < m_threshold)
        return;
    DayFigures& end = days[run.peakDay];
    end.refills += 1;
    end.refilled += run.peak - run.before;
    for (const Part& p : run.rises)
        days[p.day].refillRise += p.rise;
}

Days RefillTracker::takeChanges()
{
    Days out;
    out.swap(m_changes);
    return out;
}

void RefillTracker::settle(Days& days) const
{
    if (m_run.open)
        countRefill(m_run, days);
}

QString RefillTracker::carry() const
{
    QJsonObject o;
    if (m_hasLast) {
        o.insert(QStringLiteral("w"), m_last);
        o.insert(QStringLiteral("d"), static_cast<double>(m_lastDay));
    }
    if (m_run.open) {
        const auto parts = [](const std::vector<Part>& list) {
            QJsonArray out;
            for (const Part& p : list)
                out.append(QJsonArray{static_cast<double>(p.day), p.rise});
            return out;
        };
        o.insert(QStringLiteral("run"), QJsonObject{{QStringLiteral("b"), m_run.before},
                                                    {QStringLiteral("p"), m_run.peak},
                                                    {QStringLiteral("pd"), static_cast<double>(m_run.peakDay)},
                                                    {QStringLiteral("r"), parts(m_run.rises)},
                                                    {QStringLiteral("q"), parts(m_run.pending)}});
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

RefillTracker RefillTracker::resume(double threshold, const QString& carry)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(carry.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw VarnelError(QStringLiteral("the tracker's carry is not readable: %1").arg(carry.left(80)));
    const QJsonObject o = doc.object();
    RefillTracker t(threshold);
    if (o.contains(QStringLiteral("w"))) {
        t.m_hasLast = true;
        t.m_last = number(o, "w");
        t.m_lastDay = static_cast<qint64>(number(o, "d"));
    }
    if (o.contains(QStringLiteral("run"))) {
        const QJsonObject r = o.value(QStringLiteral("run")).toObject();
        const auto parts = [](const QJsonValue& v) {
            std::vector<Part> out;
            for (const QJsonValue& p : v.toArray()) {
                const QJsonArray pair = p.toArray();
                if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
                    throw VarnelError(QStringLiteral("the tracker's carry has a bad run part"));
                out.push_back({static_cast<qint64>(pair.at(0).toDouble()), pair.at(1).toDouble()});
            }
            return out;
        };
        t.m_run = Run{true,
                      number(r, "b"),
                      number(r, "p"),
                      static_cast<qint64>(number(r, "pd")),
                      parts(r.value(QStringLiteral("r"))),
                      parts(r.value(QStringLiteral("q")))};
    }
    return t;
}

} // namespace varnel::inventory
