#pragma once
// What the operator's status strip and alarm list need from the processing
// side, kept as the reports are judged instead of read from the tables: the
// instruments in alarm (the process-wide AlarmBoard) and the shortest report
// interval among the instruments (StationStatus), by which a silent line is
// told from a quiet one. Used by the processing thread only.
#include <QHash>
#include <QString>
#include <QVariant>

#include "common/AlarmBoard.h"

namespace varnel {

class ErrorLog;

class SiteWatch {
public:
    // At start-up, from realtime_data in one read (and, for each instrument
    // in alarm, the time its episode began from its history): what was in
    // alarm before the start and every known report interval.
    void load(ErrorLog* errlog);

    // The instrument's report interval as its row gives it (absent, empty or
    // 0: not known, which leaves the shortest as it is).
    void noteInterval(const QString& productId, const QVariant& interval);
    qint64 shortest() const { return m_shortest; }

    // A quantity is on the board while its status is outside its normal set
    // and its acknowledgement value is 1 or 2; statuses in AlarmBoard order.
    static AlarmBoard::Entry entry(const QString& productId, const QString& name, const int status[],
                                   const int confirm[]);

private:
    void publish();

    QHash<QString, qint64> m_intervals;
    qint64 m_shortest = 0;
};

} // namespace varnel
