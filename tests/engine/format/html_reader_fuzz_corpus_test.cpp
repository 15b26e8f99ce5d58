// Replays the HTML reader fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/html_reader_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(HtmlReaderFuzz, CorpusRunsWithoutFault) {
  morvane::testing::ReplayFuzzCorpus("html_reader", [](const std::string& bytes) {
    if (bytes.empty()) return;
    EXPECT_NO_THROW(fuzz_html_reader::Run(static_cast<std::uint8_t>(bytes[0]),
                                          rtl::Utf8ToUtf16(std::string_view(bytes).substr(1))));
  });
}

}  // namespace
