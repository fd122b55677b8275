#pragma once
// Time source. Workers take a Clock so tests can move time without sleeping.
//
// Two readings: the wall clock, for every time that is stored, shown or sent,
// and a monotonic clock for every wait ("every 300 s", "after 3 s", "within a
// minute"). The wall clock jumps when NTP or an operator corrects it; an
// interval measured on it would then stall for the size of a step back or
// fire at once after a step forward.
#include <QtGlobal>
#include <atomic>

namespace varnel {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (wall clock).
    virtual qint64 nowMs() const = 0;
    // Whole Unix seconds (wall clock).
    qint64 nowSeconds() const { return nowMs() / 1000; }
    // Milliseconds from an arbitrary start; never goes back and is not moved
    // by a wall-clock step. Only differences mean anything.
    virtual qint64 monotonicMs() const = 0;
    // Blocks the calling thread (a manual clock advances instead).
    virtual void sleepMs(int ms) = 0;

    // The real clock; lives for the whole process.
    static Clock* system();
};

// A clock that only moves when told to. Time passing (sleepMs, advance*)
// moves both readings alike; setting the wall clock (set*) is a step that
// leaves the monotonic reading where it is. Both start at `startMs`.
class ManualClock : public Clock {
public:
    // The monotonic reading starts far from the wall one, as on a real host,
    // so code that mixes the two is caught.
    explicit ManualClock(qint64 startMs = 1700000000000LL) : m_now(startMs), m_monotonic(kMonotonicStartMs) {}
    static constexpr qint64 kMonotonicStartMs = 86400000;
    qint64 nowMs() const override { return m_now.load(); }
    qint64 monotonicMs() const override { return m_monotonic.load(); }
    void sleepMs(int ms) override { advanceMs(ms); }
    void setMs(qint64 ms) { m_now.store(ms); }
    void setSeconds(qint64 s) { m_now.store(s * 1000); }
    void advanceMs(qint64 ms)
    {
        m_now.fetch_add(ms);
        m_monotonic.fetch_add(ms);
    }
    void advanceSeconds(qint64 s) { advanceMs(s * 1000); }

private:
    std::atomic<qint64> m_now;
    std::atomic<qint64> m_monotonic;
};

} // namespace varnel
