#include "storage/StorageClock.h"

#include <atomic>

namespace varnel::storage {

namespace {
std::atomic<Clock*> g_clock{nullptr};
}

Clock* clock()
{
    Clock* c = g_clock.load();
    return c ? c : Clock::system();
}

void setClock(Clock* c)
{
    g_clock.store(c);
}

} // namespace varnel::storage
