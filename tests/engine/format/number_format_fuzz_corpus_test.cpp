// Replays the number-format fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/number_format_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(NumberFormatFuzz, CorpusRunsWithoutFault) {
  morvane::testing::ReplayFuzzCorpus("number_format", [](const std::string& bytes) {
    EXPECT_NO_THROW(fuzz_number_format::Run(rtl::Utf8ToUtf16(bytes)));
  });
}

}  // namespace
