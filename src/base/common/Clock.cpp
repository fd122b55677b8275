#include "common/Clock.h"

#include <QDateTime>
#include <QThread>

namespace varnel {

namespace {
class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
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
