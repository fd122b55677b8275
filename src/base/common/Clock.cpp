#include "common/Clock.h"

#include <QDateTime>
#include <QThread>
#include <chrono>

namespace varnel {

namespace {
class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};
} // namespace

Clock* Clock::system()
{
    // Leaked on purpose: worker threads may still use it while statics are destroyed.
    static Clock* clock = new SystemClock;
    return clock;
}

} // namespace varnel
