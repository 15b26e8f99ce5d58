// A sanitizer build of this program, started by hand, must not report the font library's
// process-long caches as leaks: the program carries its suppressions itself.
#include <gtest/gtest.h>

#include "tests/support/direct_run.h"

namespace tabulon {
namespace {

TEST(LeakSuppressions, ADirectRunThatMakesFontsEndsClean) {
#if defined(__SANITIZE_ADDRESS__) || defined(MORVANE_ASAN_RUNTIME)
  EXPECT_EQ(morvane::testing::RunSelfDirectly("TLinuxUIFontTest", "MetricCompatibleStandIns"), 0)
      << "the run's report is above";
#else
  GTEST_SKIP() << "no leak checker in this build";
#endif
}

}  // namespace
}  // namespace tabulon
