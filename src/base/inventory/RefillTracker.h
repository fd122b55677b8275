#pragma once
// The daily figures of one tank, found from its valid weights (quality >= 0)
// in the order the station stored them; the others are passed over.
//
// A refill is a run of rises whose total is at least the threshold T; a dip
// in it smaller than T/10 below its highest weight so far does not end it.
// It ends at its highest weight (the last rise that went higher), which
// gives its amount (that weight minus the one before the run) and its day.
// A run still open when the weights end counts as a refill once it has
// risen by T (settle()).
//
// Weights can be fed in pieces (a background pass, then new reports): the
// tracker hands out what changed since the last piece (takeChanges()) and
// carries what it needs to go on as a text (carry(), resume()). A weight
// stamped earlier than the day of the one before (a clock stepped back)
// counts for that later day.
#include <QString>
#include <QtGlobal>
#include <vector>

#include "inventory/DayFigures.h"
#include "inventory/LocalDays.h"

namespace varnel::inventory {

class RefillTracker {
public:
    // T: the least total rise of a refill, kg.
    explicit RefillTracker(double threshold);
    // Goes on from a carry() text of a tracker with the same threshold.
    // Throws VarnelError when the text is not one.
    static RefillTracker resume(double threshold, const QString& carry);

    double threshold() const { return m_threshold; }

    // The next weight (kg) and its report time (Unix seconds). A weight that
    // is not valid (below 0: none was computed) is passed over.
    void feed(qint64 time, double weight);

    // What the weights fed since the last call added to their days (to be
    // added to what was taken before, DayFigures::add). A refill that ends
    // here also changes earlier days: the days it rose on.
    Days takeChanges();

    // `days` as they stand if no weight came after the last one: a refill
    // still rising is counted (its day, amount and rises).
    void settle(Days& days) const;

    // All the tracker needs to go on (resume()), once its changes are taken.
    QString carry() const;

private:
    // A run's counted rises (steps within a day or from the day before) per day.
    struct Part {
        qint64 day;
        double rise;
    };
    struct Run {
        bool open = false;
        double before = 0; // the weight before its first rise
        double peak = 0;   // its highest weight so far
        qint64 peakDay = 0;
        std::vector<Part> rises;   // up to the peak
        std::vector<Part> pending; // after the peak: in the run only if it goes higher
    };

    static void addPart(std::vector<Part>& parts, qint64 day, double rise);
    void step(double delta, bool counted, qint64 day, double weight);
    // A closed run that rose by T: a refill, into `days`.
    void countRefill(const Run& run, Days& days) const;

    double m_threshold;
    LocalDays m_days;
    bool m_hasLast = false;
    double m_last = 0;    // the last weight fed
    qint64 m_lastDay = 0; // its day
    Run m_run;
    Days m_changes;
};

} // namespace varnel::inventory
