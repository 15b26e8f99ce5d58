#pragma once
// The one pseudo-random generator of the process: a 32-bit seed replaced by
// seed * 134775813 + 1 (modulo 2^32) on every draw. It is seeded from the clock once, on first use;
// SetRandSeed replaces the seed (tests use it to make draws repeatable). Draws advance the shared
// seed without a lock; concurrent draws may repeat a value but never tear it.
#include <cstdint>

namespace rtl {

// The next number in [0, 1): the new seed divided by 2^32.
double Random();
std::uint32_t RandSeed();
void SetRandSeed(std::uint32_t seed);

}  // namespace rtl
