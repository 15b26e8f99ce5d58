#pragma once
// Runs this test program again on some of its tests, with no sanitizer settings from outside, as
// when someone starts it by hand rather than through ctest; leak checking on.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace morvane::testing {

// The run's exit code for the one test suite.name, or -1 when it could not start or ended by a
// signal (a leak report aborts). A name this program does not have fails the calling test.
inline int RunSelfDirectly(const std::string& suite, const std::string& name) {
  bool found = false;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count() && !found; ++i) {
    const ::testing::TestSuite& s = *unit.GetTestSuite(i);
    for (int j = 0; j < s.total_test_count() && !found; ++j)
      found = suite == s.name() && name == s.GetTestInfo(j)->name();
  }
  EXPECT_TRUE(found) << suite << "." << name;
  if (!found) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item = *e;
    if (item.rfind("ASAN_OPTIONS=", 0) == 0 || item.rfind("LSAN_OPTIONS=", 0) == 0 ||
        item.rfind("GTEST_", 0) == 0)
      continue;
    env.push_back(item);
  }
  env.emplace_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1");
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + suite + "." + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace morvane::testing
