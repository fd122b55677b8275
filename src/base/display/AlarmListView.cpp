#include "display/AlarmListView.h"

#include <QSet>
#include <algorithm>

#include "display/DisplayFormat.h"

namespace varnel::display {

namespace {

const char* const kQuantityWords[AlarmBoard::QuantityCount] = {"压力", "液位", "温度"};

AlarmRow row(const QString& pid, const QString& name, const QString& conditions, qint64 since, AlarmState kind)
{
    static const QString kStates[] = {QStringLiteral("未确认"), QStringLiteral("已忽略"), QStringLiteral("已恢复")};
    AlarmRow r;
    r.productId = pid;
    r.name = name.isEmpty() ? pid : name;
    r.conditions = conditions;
    r.sinceSeconds = since;
    r.since = localTimeText(since);
    r.kind = kind;
    r.state = kStates[int(kind)];
    return r;
}

} // namespace

bool AlarmRow::operator==(const AlarmRow& o) const
{
    return productId == o.productId && name == o.name && conditions == o.conditions && since == o.since &&
           state == o.state;
}

QString alarmConditions(const int status[], const bool inAlarm[])
{
    QStringList words;
    for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
        if (!inAlarm[q])
            continue;
        const QString quantity = QString::fromUtf8(kQuantityWords[q]);
        words << quantity + (status[q] == 1   ? QStringLiteral("低")
                             : status[q] == 2 ? QStringLiteral("高")
                                              : QStringLiteral("传感器故障"));
    }
    return words.join(QLatin1Char(' '));
}

QVector<AlarmRow> alarmRows(const QList<AlarmBoard::Entry>& board, const QList<OpenAlarm>& popups, bool boardLoaded)
{
    QVector<AlarmRow> rows;
    rows.reserve(board.size() + popups.size());
    QSet<QString> listed;
    for (const AlarmBoard::Entry& e : board) {
        bool inAlarm[AlarmBoard::QuantityCount];
        for (int q = 0; q < AlarmBoard::QuantityCount; ++q)
            inAlarm[q] = e.confirm[q] != 0;
        rows.append(row(e.productId, e.name, alarmConditions(e.status, inAlarm), e.since,
                        e.unacknowledged() ? AlarmState::Unacknowledged : AlarmState::Ignored));
        listed.insert(e.productId);
    }
    for (const OpenAlarm& p : popups) {
        if (listed.contains(p.productId))
            continue;
        listed.insert(p.productId);
        rows.append(row(p.productId, p.name, alarmConditions(p.status, p.inAlarm), p.since,
                        boardLoaded ? AlarmState::Recovered : AlarmState::Unacknowledged));
    }
    std::sort(rows.begin(), rows.end(), [](const AlarmRow& a, const AlarmRow& b) {
        const bool aFirst = a.kind == AlarmState::Unacknowledged;
        const bool bFirst = b.kind == AlarmState::Unacknowledged;
        if (aFirst != bFirst)
            return aFirst;
        if (a.sinceSeconds != b.sinceSeconds)
            return a.sinceSeconds > b.sinceSeconds;
        return a.productId < b.productId;
    });
    return rows;
}

} // namespace varnel::display
