#pragma once
// Replays a fuzz target's regression corpus (tests/fixtures/fuzz/<name>/) through a test's steps,
// so every input that once found a fault keeps running in the normal test suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace morvane::testing {

// Calls steps(bytes) for every file of the corpus; an empty or missing corpus fails the test.
template <typename Steps>
void ReplayFuzzCorpus(const char* name, Steps&& steps) {
  const std::filesystem::path folder = std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / name;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    steps(bytes);
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace morvane::testing
