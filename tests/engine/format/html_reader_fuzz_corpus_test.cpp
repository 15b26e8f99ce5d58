// Replays the HTML reader fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/html_reader_fuzz_body.h"
#include "platform/rtl/ustring.h"

namespace fs = std::filesystem;

namespace {

TEST(HtmlReaderFuzz, CorpusRunsWithoutFault) {
  const fs::path folder = fs::path(MORVANE_FIXTURES) / "fuzz" / "html_reader";
  // Stops here if the folder is missing, as the iterator below would throw.
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    // An empty file has no first byte to pass on.
    if (data.empty()) continue;
    // The first byte goes to the reader's entry as a number of its own, and the rest is the text
    // in UTF-8.
    EXPECT_NO_THROW(fuzz_html_reader::Run(static_cast<std::uint8_t>(data[0]),
                                          rtl::Utf8ToUtf16(std::string_view(data).substr(1))));
    ++files;
  }
  // Without this, a folder with no usable files would pass.
  EXPECT_GT(files, 0);
}

}  // namespace
