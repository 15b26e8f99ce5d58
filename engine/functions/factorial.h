#pragma once
// n! for the worksheet functions that need it (FACT, MULTINOMIAL).
#include <cstdint>

namespace tabulon {

// n! as a 64-bit float for 0 <= n <= 170 (0! and 1! are 1); NaN below 0 or above 170, where the
// result would not be a finite number.
double Factorial(std::int32_t n);

}  // namespace tabulon
