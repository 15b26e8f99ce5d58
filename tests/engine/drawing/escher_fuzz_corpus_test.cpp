// Replays the OfficeArt tree fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/escher_tree_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(EscherFuzzCorpus, EscherTree) {
  morvane::testing::ReplayFuzzCorpus("escher_tree", [](const std::string& b) { fuzz_escher_tree::Steps(b); });
}

}  // namespace
