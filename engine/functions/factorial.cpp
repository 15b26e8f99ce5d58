#include "engine/functions/factorial.h"

#include <array>
#include <limits>

namespace tabulon {

namespace {

constexpr std::int32_t kMaxFactorial = 170;

// Built once, each entry from the one before, so every call gives the same bits.
const std::array<double, kMaxFactorial + 1>& Table() {
  static const std::array<double, kMaxFactorial + 1> table = [] {
    std::array<double, kMaxFactorial + 1> t{};
    t[0] = 1.0;
    for (std::int32_t i = 1; i <= kMaxFactorial; ++i) t[i] = t[i - 1] * i;
    return t;
  }();
  return table;
}

}  // namespace

double Factorial(std::int32_t n) {
  if (n < 0 || n > kMaxFactorial) return std::numeric_limits<double>::quiet_NaN();
  return Table()[static_cast<std::size_t>(n)];
}

}  // namespace tabulon
