// Replays the whole-package load fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/xlsx_load_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

TEST(XlsxLoadFuzzCorpus, WholePackagesLoadAndSave) {
  morvane::testing::ReplayFuzzCorpus("xlsx_load", [](const std::string& b) { fuzz_xlsx_load::Run(b); });
}
