#pragma once
// Keeps a flood of one failure out of the error log. An event (one line, or
// the database classes' three) that is the same as one written less than a
// minute before is counted instead of written; when that minute ends, the
// latest copy is written once more, its first line ending in
// "(repeated N times)". The next copy after that is written again.
//
// Two events are the same when they are equal but for their numbers: every
// number (a count, a time, a product id, a line number) and every run of
// hex digits (a datagram, a frame) is left out of the comparison, while names
// that hold a digit ("put_a1", "/dev/ttyUSB0") still tell events apart. A
// silent cloud thus costs a few lines a minute, not two lines a report.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace varnel {

class RepeatFilter {
public:
    static constexpr qint64 kWindowMs = 60 * 1000;
    // Events tracked at once; beyond that a new kind of event is written
    // without being tracked.
    static constexpr int kMaxTracked = 256;

    // True when `lines` is to be written now; false when it was counted.
    // `nowMs` is a monotonic reading.
    bool admit(const QStringList& lines, qint64 nowMs);
    // The "(repeated N times)" events of every minute that has ended by
    // `nowMs`, oldest first; those minutes are forgotten.
    std::vector<QStringList> takeEnded(qint64 nowMs);
    // Every pending count, ended or not (the log is closing).
    std::vector<QStringList> takeAll();
    // When the earliest tracked minute ends.
    std::optional<qint64> nextEndMs() const;
    bool idle() const { return m_seen.isEmpty(); }

    // What two events share when they count as the same.
    static QString key(const QStringList& lines);

private:
    struct Seen {
        qint64 firstMs = 0;
        quint64 order = 0; // of the first copies, for events of the same moment
        int repeats = 0;
        QStringList latest;
    };
    std::vector<QStringList> take(bool (*ended)(const Seen&, qint64), qint64 nowMs);
    QHash<QString, Seen> m_seen;
    quint64 m_admitted = 0;
};

} // namespace varnel
