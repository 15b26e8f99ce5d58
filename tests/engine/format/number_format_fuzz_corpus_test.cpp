// Replays the number-format fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/number_format_fuzz_body.h"
#include "platform/rtl/ustring.h"

namespace fs = std::filesystem;

namespace {

TEST(NumberFormatFuzz, CorpusRunsWithoutFault) {
  const fs::path folder = fs::path(MORVANE_FIXTURES) / "fuzz" / "number_format";
  // A missing folder stops the test here, before the iterator is built on it.
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    // Binary mode keeps line ends and control bytes as they are in the corpus file.
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NO_THROW(fuzz_number_format::Run(rtl::Utf8ToUtf16(bytes.str())));
    ++files;
  }
  // An empty folder would otherwise pass without having run anything.
  EXPECT_GT(files, 0);
}

}  // namespace
