// Replays the binary formula fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "fuzz/biff8_formula_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(Biff8FormulaFuzzCorpus, FormulaBytes) {
  morvane::testing::ReplayFuzzCorpus("biff8_formula", [](const std::string& b) {
    fuzz_biff8_formula::Run(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
  });
}

}  // namespace
