#pragma once
// The next report on a data queue as the generic record of its fields, for
// tests that check what the link decoded field by field.
#include <optional>

#include "common/SafeQueue.h"

namespace varnel::test {

inline std::optional<Record> takeFields(DataQueue& queue)
{
    const std::optional<InstrumentReport> report = queue.tryTake();
    return report ? std::optional<Record>(reportFields(*report)) : std::nullopt;
}

} // namespace varnel::test
