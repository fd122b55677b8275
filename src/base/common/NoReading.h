#pragma once
// -32768 marks a reading the instrument did not measure and a weight that
// cannot be computed, in records, in the database and on the pages ("-").
namespace varnel {

constexpr int kNoReading = -32768;

} // namespace varnel
