// Replays the date and value fuzzer's corpus through the same entry the fuzz target uses.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/date_value_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(DateValueFuzz, CorpusRunsWithoutFault) {
  morvane::testing::ReplayFuzzCorpus("date_value", [](const std::string& bytes) {
    EXPECT_NO_THROW(fuzz_date_value::Run(rtl::Utf8ToUtf16(bytes)));
  });
}

}  // namespace
