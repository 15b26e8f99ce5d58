/*
 * Draws pseudo-random numbers from one shared atomic seed, which the first draw or seed query
 * fills from the clock unless SetRandSeed came first.
 */
#include "platform/rtl/random.h"

#include <atomic>
#include <chrono>

namespace rtl {

namespace {

std::atomic<std::uint32_t> seed{0};
std::atomic<bool> seeded{false};

void SeedOnce() {
  if (seeded.load(std::memory_order_acquire)) return;
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                     std::chrono::system_clock::now().time_since_epoch().count();
  std::uint32_t expected = seed.load(std::memory_order_relaxed);
  // A seed set meanwhile by SetRandSeed wins.
  bool wasSeeded = false;
  // The first exchange lets one thread do the seeding; the second gives way if the seed has
  // changed since it was read.
  if (seeded.compare_exchange_strong(wasSeeded, true, std::memory_order_acq_rel))
    seed.compare_exchange_strong(expected, static_cast<std::uint32_t>(ticks ^ (ticks >> 32)),
                                 std::memory_order_relaxed);
}

}  // namespace

double Random() {
  SeedOnce();
  // Unsigned wrap-around does the modulo. From seed 0 the next seed is 1, and the draw is 1 /
  // 2^32.
  const std::uint32_t next = seed.load(std::memory_order_relaxed) * 134775813u + 1u;
  seed.store(next, std::memory_order_relaxed);
  return static_cast<double>(next) / 4294967296.0;
}

std::uint32_t RandSeed() {
  SeedOnce();
  return seed.load(std::memory_order_relaxed);
}

void SetRandSeed(std::uint32_t value) {
  seeded.store(true, std::memory_order_release);
  seed.store(value, std::memory_order_relaxed);
}

}  // namespace rtl
