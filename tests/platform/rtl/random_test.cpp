/*
 * Checks that Random steps a linear congruential generator and returns the new state scaled to [0,
 * 1).
 */
#include "platform/rtl/random.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

// Each state is the last one times 134775813 plus 1: seed 0 gives 1, then 134775814.
TEST(Random, EachDrawIsTheNextStateOverTwoToThe32) {
  SetRandSeed(0);
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u};
  for (std::uint32_t state : states) {
    EXPECT_EQ(Random(), state / 4294967296.0);
    EXPECT_EQ(RandSeed(), state);
  }
  // The multiplication wraps modulo 2^32 and the draw stays below 1.
  SetRandSeed(0xFFFFFFFFu);
  EXPECT_EQ(Random(), static_cast<std::uint32_t>(0xFFFFFFFFu * 134775813u + 1u) / 4294967296.0);
  for (int i = 0; i < 1000; ++i) {
    const double r = Random();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

}  // namespace
}  // namespace rtl
