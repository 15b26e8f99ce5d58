// A sanitizer build of this program, started by hand, must not report the caches that the font
// and message-bus libraries keep for the life of the process: the program carries its suppressions.
#include <gtest/gtest.h>

#include "tests/support/direct_run.h"

namespace {

TEST(LeakSuppressions, ADirectRunThatShowsAWindowEndsClean) {
#if defined(__SANITIZE_ADDRESS__) || defined(MORVANE_ASAN_RUNTIME)
  EXPECT_EQ(morvane::testing::RunSelfDirectly("QtBackendTest",
                                              "WindowShowsTheModelAndTheFirstIdleComesOnceAfterShow"),
            0)
      << "the run's report is above";
#else
  GTEST_SKIP() << "no leak checker in this build";
#endif
}

}  // namespace
