// Replays the styles part fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/xlsx_styles_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

TEST(XlsxStylesFuzzCorpus, StylesPart) {
  morvane::testing::ReplayFuzzCorpus("xlsx_styles", [](const std::string& b) { fuzz_xlsx_styles::Run(b); });
}
