// Replays the conditional-format record fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/cf_records_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(CfFuzzCorpus, CfRecords) {
  morvane::testing::ReplayFuzzCorpus("cf_records", [](const std::string& b) { fuzz_cf_records::Steps(b); });
}

}  // namespace
