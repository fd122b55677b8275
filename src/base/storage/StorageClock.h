#pragma once
// The time source of the storage operations ("now" of the writers, the queue
// and the default time range of the page queries). The system clock unless a
// test installs another.
#include "common/Clock.h"

namespace varnel::storage {

Clock* clock();
// nullptr restores the system clock.
void setClock(Clock* clock);

} // namespace varnel::storage
