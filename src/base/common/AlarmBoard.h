#pragma once
// The instruments in alarm now, for the operator's summary: kept up to date
// by the processing thread after every judged report, by the popup's "忽略"
// and by a deletion in the tank list, read by the window as counts and, when
// the alarm list is shown, as entries. Like StationStatus it holds states and
// counts, so keeping it costs a hash lookup per report and reading the counts
// costs no table.
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>

namespace varnel {

class AlarmBoard {
public:
    // In the order the alarm popup names them.
    enum Quantity { Pressure, Level, Temperature, QuantityCount };

    struct Entry {
        QString productId;
        QString name; // the tank's name when the report was judged; may be empty
        int status[QuantityCount] = {};
        // The quantity's acknowledgement value: 0 not in alarm, 1 not
        // acknowledged, 2 acknowledged ("忽略").
        int confirm[QuantityCount] = {};
        qint64 since = 0; // report time (Unix seconds) of the episode's first report

        bool inAlarm() const;
        bool unacknowledged() const;
        bool operator==(const Entry& o) const;
    };
    struct Counts {
        int alarms = 0;         // instruments in alarm
        int unacknowledged = 0; // of them, with a quantity not acknowledged
        bool operator==(const Counts& o) const { return alarms == o.alarms && unacknowledged == o.unacknowledged; }
    };

    // The process-wide board.
    static AlarmBoard& instance();

    // The instrument as judged from a report made at `time`: on the board
    // while a quantity is in alarm, off it otherwise. An episode goes on
    // while the instrument stays on the board: its first report's time stays.
    void report(const Entry& entry, qint64 time);
    // "忽略" for the named quantities ("pressure", "percent", "temperature").
    void acknowledge(const QString& productId, const QStringList& fields);
    void remove(const QString& productId);
    // Everything at once (start-up), in place of what was there. Until then
    // the board knows nothing: an instrument off it is not known to be well.
    void load(const QList<Entry>& entries);
    bool loaded() const;
    // Known to be out of alarm now: the board is loaded and it is not on it.
    bool knownWell(const QString& productId) const;

    Counts counts() const;
    // Changes whenever an entry does.
    quint64 generation() const;
    QList<Entry> entries() const;
    std::optional<Entry> entry(const QString& productId) const;
    bool contains(const QString& productId) const;

    // Empty and not loaded, as in a new process (tests).
    void reset();

private:
    void put(const Entry& entry); // with the mutex held
    void take(const QString& productId);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    Counts m_counts;
    quint64 m_generation = 0;
    bool m_loaded = false;
};

} // namespace varnel
