#pragma once
// One instrument's history over a range, as the trend charts draw it: level,
// pressure and temperature on one ascending time line, gaps where the tables
// show "-", the readings in alarm, and the thresholds in force. Read once per
// range through the device history query. No widgets.
#include <QString>
#include <QVariantList>
#include <array>
#include <optional>

#include "common/Record.h"
#include "trend/AlarmThresholds.h"
#include "trend/SeriesReduction.h"

namespace varnel::trend {

enum Quantity { Level = 0, Pressure = 1, Temperature = 2 };
constexpr int kQuantities = 3;

struct TrendHistory {
    QString productId;
    qint64 start = 0;  // the query's range, Unix seconds
    qint64 end = 0;
    // Times in milliseconds since the epoch, oldest first; a NaN value is a
    // reading the table shows as "-".
    std::array<Series, kQuantities> series;
    // The readings whose status is 1 or 2 (low or high alarm).
    std::array<Series, kQuantities> alarms;
    std::array<Thresholds, kQuantities> thresholds;
    // The rows as queried (newest first), for texts formatted like the table's.
    QVariantList rows;

    int size() const { return series[Level].size(); }
    // The queried row of point `index` (oldest first).
    Record row(int index) const { return rows.value(rows.size() - 1 - index).toMap(); }
    // The point nearest to `timeMs`, or -1 without points.
    int nearest(double timeMs) const;

    // Built from a device history result (page "all") and the instrument's
    // realtime_data row (for the thresholds; may be empty).
    static TrendHistory fromQuery(const QString& productId, const Record& history, const Record& instrument);
    // Both queries; nothing when either fails (the storage layer has logged it).
    static std::optional<TrendHistory> load(const QString& productId, const QString& startText,
                                            const QString& endText);
};

// A local time text "yyyy-MM-dd HH:mm:ss" as Unix seconds, or nothing. Of the
// two readings of a repeated hour (end of daylight saving time) the earliest
// that is not before `notBefore` is taken.
std::optional<qint64> localTimeSeconds(const QString& text, qint64 notBefore = 0);

} // namespace varnel::trend
