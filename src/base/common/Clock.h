#pragma once
// Time source. Workers take a Clock so tests can move time without sleeping.
#include <QtGlobal>
#include <atomic>

namespace varnel {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Whole Unix seconds.
    qint64 nowSeconds() const { return nowMs() / 1000; }
    // Blocks the calling thread (a manual clock advances instead).
    virtual void sleepMs(int ms) = 0;

    // The real clock; lives for the whole process.
    static Clock* system();
};

// A clock that only moves when told to; sleepMs advances it.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1700000000000LL) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now.load(); }
    void sleepMs(int ms) override { m_now.fetch_add(ms); }
    void setMs(qint64 ms) { m_now.store(ms); }
    void setSeconds(qint64 s) { m_now.store(s * 1000); }
    void advanceMs(qint64 ms) { m_now.fetch_add(ms); }
    void advanceSeconds(qint64 s) { m_now.fetch_add(s * 1000); }

private:
    std::atomic<qint64> m_now;
};

} // namespace varnel
