// Replays the formula text fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/formula_text_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(FormulaTextFuzzCorpus, FormulaText) {
  morvane::testing::ReplayFuzzCorpus(
      "formula_text", [](const std::string& b) { fuzz_formula_text::Run(rtl::Utf8ToUtf16(b)); });
}

}  // namespace
