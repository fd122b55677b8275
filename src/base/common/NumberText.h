#pragma once
// Number text form and exact decimal rounding, used wherever a floating-point
// value becomes text (database, cloud, logs).
#include <QString>

namespace varnel {

// Shortest decimal that reads back as the same double. Plain notation with at
// least one digit after the point for decimal exponents -4..15 ("120.0",
// "0.0001"), exponent notation otherwise ("1e-05", "1e+16").
QString numberText(double value);

// Rounds the exact binary value to `places` decimals, an exact tie going to the
// even digit, and returns the double nearest to that decimal.
double roundTo(double value, int places);

// printf("%.*f") of the double.
QString fixedText(double value, int places);

} // namespace varnel
