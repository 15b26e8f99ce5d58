// Replays the fuzzer's regression corpus through the reader the way the fuzz target feeds it.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/statement/ofx_test_support.h"

namespace fs = std::filesystem;

namespace {

TEST_F(OfxTest, FuzzCorpusReadsWithoutFault) {
  const fs::path folder = fs::path(MORVANE_FIXTURES) / "fuzz" / "ofx_reader";
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const OfxRead r = ReadOfxText(rtl::Utf8ToUtf16(bytes.str()));
    EXPECT_EQ(r.result, static_cast<int>(r.transactions.size()));
    FreeRegisteredAccounts();
    FreeSecurities();
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
