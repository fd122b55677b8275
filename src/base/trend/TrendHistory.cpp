#include "trend/TrendHistory.h"

#include <QDateTime>
#include <QVector>
#include <algorithm>
#include <future>
#include <thread>
#include <utility>
#include <cmath>
#include <ctime>
#include <limits>

#include "display/DisplayFormat.h"
#include "storage/SQLConn.h"

namespace varnel::trend {

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// The wall-clock fields read as if they were UTC; nothing when the text is not of the form.
std::optional<qint64> wallClockSeconds(const QString& text)
{
    if (text.size() != 19)
        return std::nullopt;
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const QChar c = text[i];
        if (kShape[i] == 'd' ? !c.isDigit() || c.unicode() > '9' : c.unicode() != static_cast<ushort>(kShape[i]))
            return std::nullopt;
    }
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i)
            v = v * 10 + (text[i].unicode() - '0');
        return v;
    };
    const int month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return daysFromCivil(num(0, 4), static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDay + hour * 3600 +
           minute * 60 + second;
}

// The local zone's offset from UTC, in seconds, at the instant `t`.
long offsetAt(qint64 t)
{
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&tt, &tm))
        return 0;
    return tm.tm_gmtoff;
}

// Turns wall-clock readings into instants. Around a zone change there may be
// two instants (or none) for one reading; far from one, a single offset holds
// for days, so it is remembered for the stretch it covers.
class LocalTimeReader {
public:
    std::optional<qint64> read(const QString& text, qint64 notBefore)
    {
        const std::optional<qint64> wall = wallClockSeconds(text);
        if (!wall)
            return std::nullopt;
        const qint64 w = *wall;
        if (m_valid && w >= m_from && w <= m_to)
            return w - m_offset;
        // Offsets are within a day of UTC, so the instant lies within a day of w.
        const long before = offsetAt(w - kDay);
        const long after = offsetAt(w + kDay);
        if (before == after) {
            m_valid = true;
            m_offset = before;
            m_from = w - kDay + before;
            m_to = w + kDay + before;
            return w - before;
        }
        qint64 candidates[2];
        int count = 0;
        for (long off : {before, after})
            if (offsetAt(w - off) == off)
                candidates[count++] = w - off;
        if (count == 0)
            return w - before; // a reading inside the hour skipped in spring
        if (count == 2 && candidates[1] < candidates[0])
            std::swap(candidates[0], candidates[1]);
        for (int i = 0; i < count; ++i)
            if (candidates[i] >= notBefore)
                return candidates[i];
        return candidates[count - 1];
    }

private:
    bool m_valid = false;
    long m_offset = 0;
    qint64 m_from = 0;
    qint64 m_to = 0;
};

double numberOr(const QVariant& v, double otherwise)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : otherwise;
}

bool inAlarm(const QVariant& status)
{
    bool ok = false;
    const int s = status.toInt(&ok);
    return ok && (s == 1 || s == 2);
}

} // namespace

std::optional<qint64> localTimeSeconds(const QString& text, qint64 notBefore)
{
    LocalTimeReader reader;
    return reader.read(text, notBefore);
}

int TrendHistory::nearest(double timeMs) const
{
    const QVector<double>& t = series[Level].t;
    if (t.isEmpty())
        return -1;
    const int i = static_cast<int>(std::lower_bound(t.begin(), t.end(), timeMs) - t.begin());
    if (i == 0)
        return 0;
    if (i == t.size())
        return i - 1;
    return timeMs - t[i - 1] <= t[i] - timeMs ? i - 1 : i;
}

Record TrendHistory::row(int index) const
{
    if (index < 0 || index >= rows.size())
        return {};
    const Report& r = rows[index];
    return Record{{QStringLiteral("product_id"), productId},
                  {QStringLiteral("percent"), r.percent},
                  {QStringLiteral("percent_status"), r.percentStatus},
                  {QStringLiteral("quality"), r.quality},
                  {QStringLiteral("quality_status"), r.qualityStatus},
                  {QStringLiteral("pressure"), r.pressure},
                  {QStringLiteral("pressure_status"), r.pressureStatus},
                  {QStringLiteral("temperature"), r.temperature},
                  {QStringLiteral("temperature_status"), r.temperatureStatus},
                  {QStringLiteral("liquid_height"), r.liquidHeight},
                  // As the query writes it: local time, the same zone rules.
                  {QStringLiteral("send_time"),
                   QDateTime::fromSecsSinceEpoch(r.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
}

TrendHistory TrendHistory::fromReports(const QString& productId, qint64 start, qint64 end, QVector<Report> oldestFirst,
                                       const Record& instrument)
{
    TrendHistory h;
    h.productId = productId;
    h.start = start;
    h.end = end;
    h.thresholds[Level] = levelThresholds(instrument.value(QStringLiteral("liquid_alarm")));
    h.thresholds[Pressure] = pressureThresholds(instrument.value(QStringLiteral("pressure_alarm")));
    h.thresholds[Temperature] = temperatureThresholds(instrument.value(QStringLiteral("temperature_alarm")));

    using Blank = bool (*)(const QVariant&, const QVariant&);
    const Blank blank[kQuantities] = {&display::percentBlank, &display::pressureBlank, &display::temperatureBlank};
    const int n = oldestFirst.size();
    QVector<double> times;
    times.reserve(n);
    std::array<QVector<double>, kQuantities> values;
    for (auto& v : values)
        v.reserve(n);

    qint64 previous = std::numeric_limits<qint64>::min();
    for (const Report& r : oldestFirst) {
        previous = std::max(previous, r.time); // the axis never runs backwards
        times.append(static_cast<double>(previous) * 1000.0);
        const std::array<std::pair<const QVariant*, const QVariant*>, kQuantities> readings = {
            std::pair{&r.percent, &r.percentStatus}, std::pair{&r.pressure, &r.pressureStatus},
            std::pair{&r.temperature, &r.temperatureStatus}};
        for (int q = 0; q < kQuantities; ++q) {
            const QVariant& value = *readings[q].first;
            const QVariant& status = *readings[q].second;
            const double v = blank[q](value, status) ? kGap : numberOr(value, kGap);
            values[q].append(v);
            if (inAlarm(status) && !std::isnan(v)) {
                h.alarms[q].t.append(times.last());
                h.alarms[q].v.append(v);
            }
        }
    }
    h.rows = std::move(oldestFirst);
    for (int q = 0; q < kQuantities; ++q) {
        h.series[q].t = times; // shared, not copied
        h.series[q].v = values[q];
    }
    return h;
}

TrendHistory TrendHistory::fromQuery(const QString& productId, const Record& history, const Record& instrument)
{
    const QVariantList rows = history.value(QStringLiteral("device_list")).toList();
    QVector<Report> reports;
    reports.reserve(rows.size());
    // The rows come newest first; the charts want the oldest first.
    LocalTimeReader reader;
    qint64 previous = std::numeric_limits<qint64>::min();
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QVariantMap row = rows[i].toMap();
        const std::optional<qint64> t = reader.read(row.value(QStringLiteral("send_time")).toString(), previous);
        if (!t)
            continue; // a row without a readable time has no place on the axis
        previous = std::max(previous, *t);
        reports.append(Report{*t, row.value(QStringLiteral("percent")), row.value(QStringLiteral("percent_status")),
                              row.value(QStringLiteral("pressure")), row.value(QStringLiteral("pressure_status")),
                              row.value(QStringLiteral("temperature")), row.value(QStringLiteral("temperature_status")),
                              row.value(QStringLiteral("quality")), row.value(QStringLiteral("quality_status")),
                              row.value(QStringLiteral("liquid_height"))});
    }
    return fromReports(productId, history.value(QStringLiteral("start_time")).toLongLong(),
                       history.value(QStringLiteral("end_time")).toLongLong(), std::move(reports), instrument);
}

namespace {

// A range longer than this is read in slices, one thread each: the reports
// of one instrument lie apart in the table, so reading them is mostly
// waiting for pages, which goes on side by side.
constexpr qint64 kSliceSeconds = 30 * kDay;
constexpr int kMostSlices = 4;

std::optional<QVector<Report>> readSlice(const QString& productId, qint64 from, qint64 to)
{
    QVector<Report> out;
    const bool ok = SQLConn::device_trend_rows(productId, from, to, [&out](const QVector<QVariant>& v) {
        out.append(Report{v[SQLConn::TrendTime].toLongLong(), v[SQLConn::TrendPercent], v[SQLConn::TrendPercentStatus],
                          v[SQLConn::TrendPressure], v[SQLConn::TrendPressureStatus], v[SQLConn::TrendTemperature],
                          v[SQLConn::TrendTemperatureStatus], v[SQLConn::TrendQuality], v[SQLConn::TrendQualityStatus],
                          v[SQLConn::TrendLiquidHeight]});
        return true;
    });
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<TrendHistory> TrendHistory::load(const QString& productId, const QString& startText,
                                               const QString& endText)
{
    const std::optional<RecordList> instrument = SQLConn::basc_select(productId);
    if (!instrument)
        return std::nullopt;
    const std::optional<SQLConn::Range> range = SQLConn::history_range(startText, endText);
    if (!range)
        return std::nullopt;

    const qint64 span = range->end - range->start;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int slices = span <= kSliceSeconds ? 1
                                             : static_cast<int>(std::min<qint64>(
                                                   {(span + kSliceSeconds - 1) / kSliceSeconds, kMostSlices, cores}));
    // Slice i holds [bound(i), bound(i + 1) - 1]; the last one ends at the range's end.
    const auto bound = [&](int i) { return range->start + span * i / slices; };
    std::vector<std::future<std::optional<QVector<Report>>>> later;
    for (int i = 1; i < slices; ++i) {
        const qint64 to = i + 1 == slices ? range->end : bound(i + 1) - 1;
        later.push_back(std::async(std::launch::async, readSlice, productId, bound(i), to));
    }
    std::optional<QVector<Report>> all = readSlice(productId, range->start, slices == 1 ? range->end : bound(1) - 1);
    for (auto& slice : later) {
        std::optional<QVector<Report>> part = slice.get();
        if (all && part)
            *all += *part;
        else
            all.reset();
    }
    if (!all)
        return std::nullopt;
    return fromReports(productId, range->start, range->end, std::move(*all), instrument->value(0));
}

} // namespace varnel::trend
