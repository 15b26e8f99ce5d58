// Replays the record fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/engine/records/support/record_fuzz_driver.h"

namespace fs = std::filesystem;

namespace {

TEST(RecordFuzzCorpusTest, ReadsWithoutFault) {
  const fs::path folder = fs::path(MORVANE_FIXTURES) / "fuzz" / "record_reader";
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    tabulon::fuzzing::RunRecordInput(bytes);
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
