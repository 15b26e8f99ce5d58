// Replays the chart record fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/chart_records_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(ChartFuzzCorpus, ChartRecords) {
  morvane::testing::ReplayFuzzCorpus("chart_records",
                                     [](const std::string& b) { fuzz_chart_records::Steps(b); });
}

}  // namespace
