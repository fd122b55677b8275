#include "log/RepeatFilter.h"

#include <QRegularExpression>
#include <algorithm>

namespace varnel {

QString RepeatFilter::key(const QStringList& lines)
{
    // A word of digits, or of 8 and more hex digits with a digit among them.
    // Names that hold a digit ("put_a1", "ttyUSB0", "o2") are words of their own.
    static const QRegularExpression number(
        QStringLiteral("\\b(?:\\d+|(?=[0-9A-Fa-f]{8,}\\b)[0-9A-Fa-f]*\\d[0-9A-Fa-f]*)\\b"));
    QString k = lines.join(QLatin1Char('\n'));
    k.replace(number, QStringLiteral("#"));
    return k;
}

bool RepeatFilter::admit(const QStringList& lines, qint64 nowMs)
{
    const QString k = key(lines);
    auto it = m_seen.find(k);
    if (it != m_seen.end() && nowMs - it->firstMs < kWindowMs) {
        ++it->repeats;
        it->latest = lines;
        return false;
    }
    if (it != m_seen.end())
        m_seen.erase(it); // its minute is over; any count was taken already
    if (m_seen.size() < kMaxTracked)
        m_seen.insert(k, Seen{nowMs, ++m_admitted, 0, {}});
    return true;
}

std::vector<QStringList> RepeatFilter::take(bool (*ended)(const Seen&, qint64), qint64 nowMs)
{
    std::vector<std::pair<quint64, QStringList>> out;
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (!ended(*it, nowMs)) {
            ++it;
            continue;
        }
        if (it->repeats > 0) {
            QStringList lines = it->latest;
            lines.first() += QStringLiteral(" (repeated %1 times)").arg(it->repeats);
            out.emplace_back(it->order, lines);
        }
        it = m_seen.erase(it);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QStringList> events;
    for (auto& e : out)
        events.push_back(std::move(e.second));
    return events;
}

std::vector<QStringList> RepeatFilter::takeEnded(qint64 nowMs)
{
    return take([](const Seen& s, qint64 now) { return now - s.firstMs >= kWindowMs; }, nowMs);
}

std::vector<QStringList> RepeatFilter::takeAll()
{
    return take([](const Seen&, qint64) { return true; }, 0);
}

std::optional<qint64> RepeatFilter::nextEndMs() const
{
    std::optional<qint64> next;
    for (const Seen& s : m_seen)
        if (!next || s.firstMs + kWindowMs < *next)
            next = s.firstMs + kWindowMs;
    return next;
}

} // namespace varnel
