#pragma once
// What the inventory rules need of a tank beside its history, from its
// realtime_data row: the refill threshold, the weight now, what can still be
// filled, and the weight at its low level threshold, each by the same tank
// calculator that weighs every report.
#include <optional>

#include "common/Record.h"

namespace varnel::inventory {

struct TankLimits {
    static constexpr double kLeastRefill = 50;   // kg
    static constexpr double kRefillShare = 0.02; // of the weight at 90 % filling

    // T = max(50 kg, 2 % of the weight at 90 % filling); 50 kg without the
    // tank's data. Taken from the tank's data rather than its latest weight,
    // so a report without a weight does not change it.
    double refillThreshold = kLeastRefill;
    // The weight now and what can still be filled up to 90 % (0 above it),
    // where the tank list shows a weight.
    std::optional<double> current;
    std::optional<double> fillable;
    // The weight at the low level alarm threshold (liquid_alarm low, a low of
    // 0 raising no alarm), where there is one and the tank's data give weights.
    std::optional<double> lowWeight;

    // From a realtime_data row (all columns, or at least the ones used).
    static TankLimits of(const Record& realtime);
};

} // namespace varnel::inventory
