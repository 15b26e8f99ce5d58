#pragma once
// Sorting many items by a number in a fixed count of passes and without comparing them: a
// comparison sort of numbers in no order mispredicts about every other comparison, and sheets
// hand over ranges of many thousands of cells.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/core/scratch_memory.h"

namespace tabulon {

// A key whose unsigned order is the numbers' order; -0 comes just before 0.
inline std::uint64_t NumberSortKey(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Sorts items ascending by number(item), never a NaN; items with equal numbers keep their order.
template <typename T, typename Allocator, typename Number>
void SortByNumber(std::vector<T, Allocator>& items, Number number) {
  const std::size_t n = items.size();
  // Below this the passes' counting costs more than the comparisons.
  constexpr std::size_t kFewItems = 512;
  // The passes count in 32 bits, so their counts stay small enough for the heap's reused pages;
  // more items than that take the comparisons.
  if (n < kFewItems || n > UINT32_MAX) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
      return NumberSortKey(number(a)) < NumberSortKey(number(b));
    });
    return;
  }
  constexpr int kDigitBits = 11;
  constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  constexpr std::uint64_t kMask = kDigits - 1;
  // Keys are made again in every pass rather than kept: a few operations cost less than the
  // fresh memory a list of them takes. The spare copy is scratch: a pass that sorts block after
  // block reuses its pages.
  std::vector<std::array<std::uint32_t, kDigits>> counts(kPasses);
  for (const T& item : items) {
    const std::uint64_t k = NumberSortKey(number(item));
    for (int p = 0; p < kPasses; ++p) ++counts[p][(k >> (p * kDigitBits)) & kMask];
  }
  TScratchVector<T> spare(n);
  T* from = items.data();
  T* to = spare.data();
  for (int p = 0; p < kPasses; ++p) {
    std::array<std::uint32_t, kDigits>& at = counts[p];
    // A digit that every key shares orders nothing: whole numbers leave most low digits alone.
    if (std::find(at.begin(), at.end(), n) != at.end()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : at) {
      const std::uint32_t count = c;
      c = start;
      start += count;
    }
    const int shift = p * kDigitBits;
    for (T* item = from; item != from + n; ++item)
      to[at[(NumberSortKey(number(*item)) >> shift) & kMask]++] = std::move(*item);
    std::swap(from, to);
  }
  if (from != items.data()) std::move(from, from + n, items.data());
}

}  // namespace tabulon
