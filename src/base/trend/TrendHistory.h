#pragma once
// One instrument's history over a range, as the trend charts draw it: level,
// pressure and temperature on one ascending time line, gaps where the tables
// show "-", the readings in alarm, and the thresholds in force. Read once per
// range (the range of the device history query), with the times as numbers.
// No widgets.
#include <QString>
#include <QVariantList>
#include <QVector>
#include <array>
#include <optional>

#include "common/Record.h"
#include "trend/AlarmThresholds.h"
#include "trend/SeriesReduction.h"

namespace varnel::trend {

enum Quantity { Level = 0, Pressure = 1, Temperature = 2 };
constexpr int kQuantities = 3;

// One stored report as the table shows it, without its text forms.
struct Report {
    qint64 time = 0; // Unix seconds
    QVariant percent, percentStatus, pressure, pressureStatus, temperature, temperatureStatus, quality, qualityStatus,
        liquidHeight;
};

struct TrendHistory {
    QString productId;
    qint64 start = 0; // the query's range, Unix seconds
    qint64 end = 0;
    // Times in milliseconds since the epoch, oldest first; a NaN value is a
    // reading the table shows as "-".
    std::array<Series, kQuantities> series;
    // The readings whose status is 1 or 2 (low or high alarm).
    std::array<Series, kQuantities> alarms;
    std::array<Thresholds, kQuantities> thresholds;
    // The report of each point (oldest first), for texts formatted like the table's.
    QVector<Report> rows;

    int size() const { return series[Level].size(); }
    // Point `index` as a row of the device history query (send_time included).
    Record row(int index) const;
    // The point nearest to `timeMs`, or -1 without points.
    int nearest(double timeMs) const;

    // Built from the reports of [start, end], oldest first, and the
    // instrument's realtime_data row (for the thresholds; may be empty).
    static TrendHistory fromReports(const QString& productId, qint64 start, qint64 end, QVector<Report> oldestFirst,
                                    const Record& instrument);
    // The same from a device history result (page "all", newest first, times
    // as local-time texts); a row whose time cannot be read is left out.
    static TrendHistory fromQuery(const QString& productId, const Record& history, const Record& instrument);
    // The instrument's reports of the range of the two texts (the device
    // history's rule); nothing when the instrument has no realtime_data row
    // or a query fails (the storage layer has logged it). A long range is
    // read in time slices at once, each on a connection of its own.
    static std::optional<TrendHistory> load(const QString& productId, const QString& startText, const QString& endText);
};

// A local time text "yyyy-MM-dd HH:mm:ss" as Unix seconds, or nothing. Of the
// two readings of a repeated hour (end of daylight saving time) the earliest
// that is not before `notBefore` is taken.
std::optional<qint64> localTimeSeconds(const QString& text, qint64 notBefore = 0);

} // namespace varnel::trend
